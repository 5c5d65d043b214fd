// The start page through the real client: App asks the back end for its
// facts over the command channel (fetch stubbed at the network edge) and
// shows them, or the back end's failure text as an alert.
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { PRODUCT, WINDOW_TITLE } from "./app/context";

function answer(status: number, body: unknown) {
  const fetch = vi.fn(async (_url: string, _init: RequestInit) => new Response(JSON.stringify(body), { status }));
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("App", () => {
  it("asks for app_info once and shows the answer", async () => {
    const fetch = answer(200, { name: "Ostramere", version: PRODUCT.version, platform: "linux" });
    render(<App />);
    expect(screen.getByRole("heading").textContent).toBe(WINDOW_TITLE);
    expect(screen.getByText("Asking the back end…")).toBeTruthy();
    const facts = await screen.findByText(/"platform":"linux"/);
    expect(facts.getAttribute("data-state")).toBe("ok");
    expect(facts.textContent).toContain(`"version":"${PRODUCT.version}"`);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(fetch.mock.calls[0][0]).toBe("/ipc/app_info");
  });

  it("shows the back end's failure text as an alert", async () => {
    answer(400, "GDAL is not available: proj.db was not found");
    render(<App />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("GDAL is not available: proj.db was not found");
    expect(alert.getAttribute("data-state")).toBe("failed");
  });
});
