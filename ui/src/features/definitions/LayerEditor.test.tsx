import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Every back-end answer is held until the test lets it go, in any order.
interface Pending<T> {
  args: unknown[];
  answer(value: T): Promise<void>;
}
const calls: Record<string, Pending<unknown>[]> = {};
function held<T>(name: string) {
  return (...args: unknown[]) =>
    new Promise<T>((resolve) => {
      (calls[name] ??= []).push({
        args,
        answer: async (v) => {
          await act(async () => resolve(v as T));
        },
      });
    });
}

vi.mock("../../backend", () => ({
  bundlesApi: {
    slug: held<string>("slug"),
    layerProblems: held<string[]>("problems"),
    dbfNames: held<[string, string][]>("dbf"),
  },
  dialogs: {},
  systemApi: {},
  errorText: (e: unknown) => String(e),
}));

const { LayerEditor } = await import("./LayerEditor");

const asked = (name: string) => calls[name] ?? [];

describe("layer editor answers", () => {
  beforeEach(() => {
    for (const k of Object.keys(calls)) delete calls[k];
  });
  afterEach(cleanup);

  it("takes the table name from the newest name only, until the table is typed in", async () => {
    render(<LayerEditor layer={null} taken={["layer"]} onKeep={() => {}} onCancel={() => {}} />);
    const name = screen.getByPlaceholderText("House condition");
    const table = screen.getByTitle("The table's name in the export: a letter, then a-z, 0-9 and _") as HTMLInputElement;
    expect(table.value).toBe("layer_2");
    fireEvent.change(name, { target: { value: "H" } });
    fireEvent.change(name, { target: { value: "House condition" } });
    expect(asked("slug").map((c) => c.args)).toEqual([["H", ["layer"]], ["House condition", ["layer"]]]);
    await asked("slug")[1].answer("house_condition");
    await asked("slug")[0].answer("h");
    expect(table.value).toBe("house_condition");

    fireEvent.change(name, { target: { value: "House conditions" } });
    fireEvent.change(table, { target: { value: "hc" } });
    await asked("slug")[2].answer("house_conditions");
    fireEvent.change(name, { target: { value: "Houses" } });
    expect(asked("slug")).toHaveLength(3);
    expect(table.value).toBe("hc");
    cleanup();

    // A layer opened with a name keeps its table name.
    render(<LayerEditor layer={{ name: "Trees", table_slug: "trees_2019", geometry: "point", fields: [] }} taken={[]} onKeep={() => {}} onCancel={() => {}} />);
    expect(screen.getByRole("dialog", { name: "Layer" })).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("House condition"), { target: { value: "Old trees" } });
    expect(asked("slug")).toHaveLength(3);
  });

  it("lists only the newest check's problems and .shp names, and keeps nothing unchecked", async () => {
    const onKeep = vi.fn();
    const layer = { name: "Trees", table_slug: "trees", geometry: "point" as const, fields: [{ id: "height", type: "N", label: "", order: 0, default: "abc" }] };
    render(<LayerEditor layer={layer} taken={[]} onKeep={onKeep} onCancel={() => {}} />);
    const keep = screen.getByRole("button", { name: "Keep the layer" }) as HTMLButtonElement;
    await vi.waitFor(() => expect(asked("problems")).toHaveLength(1));
    expect(keep.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Default"), { target: { value: "4" } });
    await vi.waitFor(() => expect(asked("problems")).toHaveLength(2));
    expect(asked("problems")[1].args[0]).toMatchObject({ fields: [{ id: "height", label: "height", default: 4 }] });

    await asked("problems")[1].answer([]);
    await asked("dbf")[1].answer([["height", "height"]]);
    await asked("problems")[0].answer(['Field "height": the default "abc" is not a number.']);
    await asked("dbf")[0].answer([["height", "stale"]]);
    expect(screen.queryByRole("alert", { name: "Problems" })).toBeNull();
    expect(screen.getByTestId("shp-name").textContent).toBe("height");
    expect(keep.disabled).toBe(false);
    fireEvent.click(keep);
    expect(onKeep).toHaveBeenCalledWith({ ...layer, fields: [{ id: "height", type: "N", label: "height", order: 0, default: 4 }] });
  });
});
