// The kit's controls rendered in a DOM: what a screen reader and the page's
// own rules read from them.
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Alert } from "./Alert";
import { ProgressBar } from "./ProgressBar";

afterEach(cleanup);

describe("ProgressBar", () => {
  it.each([
    [-5, "0"],
    [42, "42"],
    [250, "100"],
    [Number.NaN, "0"],
  ])("shows %s as %s percent", (percent, shown) => {
    render(<ProgressBar percent={percent} label="Tiling" />);
    const bar = screen.getByRole("progressbar", { name: "Tiling" });
    expect(bar.getAttribute("aria-valuenow")).toBe(shown);
  });
});

describe("Alert", () => {
  it("announces warnings and failures as alerts, information as status", () => {
    render(
      <>
        <Alert look="destructive">The archive names a path outside itself.</Alert>
        <Alert>Surveys: 1</Alert>
      </>,
    );
    expect(screen.getByRole("alert").textContent).toBe("The archive names a path outside itself.");
    expect(screen.getByRole("status").textContent).toBe("Surveys: 1");
  });
});
