// The symbol picker in a DOM, with the name tables answering when the test says.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const pending = new Map<string, (names: Record<string, string>) => void>();
vi.mock("../../lib/symbolFonts", async (original) => ({
  ...(await original<typeof import("../../lib/symbolFonts")>()),
  symbolNames: (id: string) => new Promise((done) => pending.set(id, done)),
}));
vi.mock("../../map/glyphImages", () => ({ loadSymbolFont: () => Promise.resolve() }));

const { SymbolPicker } = await import("./SymbolPicker");

afterEach(() => {
  cleanup();
  pending.clear();
});

describe("symbol picker", () => {
  it("drops a slower answer for a font no longer chosen", async () => {
    render(<SymbolPicker title="Point symbol" symbol={null} color="#2f7d5a" fallback="Circle" onChange={() => {}} />);
    expect(screen.getByText("Loading the glyph names…")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Glyph font"), { target: { value: "phosphor" } });
    await act(async () => pending.get("phosphor")!({ tree: "e6da" }));
    await act(async () => pending.get("font-gis")!({ "north-arrow": "ea8b" }));
    expect(screen.getByRole("button", { name: "tree" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "north-arrow" })).toBeNull();
    expect(screen.getByText("Phosphor Icons, regular · MIT License")).toBeTruthy();
  });

  it("searches by name, then picks a glyph at the current size; Circle clears it", async () => {
    const onChange = vi.fn();
    const chosen = { font: "fa-solid", code: "f1bb", name: "tree", size: 32 };
    const { rerender } = render(<SymbolPicker title="Point symbol" symbol={chosen} color="#2f7d5a" fallback="Circle" onChange={onChange} />);
    expect((screen.getByLabelText("Glyph font") as HTMLSelectElement).value).toBe("fa-solid");
    await act(async () => pending.get("fa-solid")!({ tree: "f1bb", "tree-city": "e587", car: "f1b9" }));
    expect(screen.getByRole("button", { name: "tree" }).className).toContain("is-chosen");
    fireEvent.change(screen.getByLabelText("Search glyphs by name"), { target: { value: "CITY" } });
    expect(screen.queryByRole("button", { name: "tree" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "tree-city" }));
    expect(onChange).toHaveBeenLastCalledWith({ font: "fa-solid", code: "e587", name: "tree-city", size: 32 });
    fireEvent.change(screen.getByLabelText("Search glyphs by name"), { target: { value: "boat" } });
    expect(screen.getByText("No glyph matches.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Circle" }));
    expect(onChange).toHaveBeenLastCalledWith(null);
    // A stored code that is no code point counts as no glyph: the radius belongs to the circle again.
    rerender(<SymbolPicker title="Point symbol" symbol={{ ...chosen, code: "zzzzzzz" }} color="#2f7d5a" fallback="Circle" radius={4} onRadius={() => {}} onChange={onChange} />);
    expect(screen.getByRole("button", { name: "Circle" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByLabelText("Radius")).toBeTruthy();
  });
});
