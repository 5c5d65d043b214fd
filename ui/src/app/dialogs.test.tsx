// Every registered dialog behaves alike: it is a dialog named for the screen
// reader, its header drags it, Escape closes it and the focus goes back to
// the control that opened it. One row per dialog; a dialog missing here fails
// the type check.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LayerInfo, TileJson } from "../backend";
import { newBasemap } from "../features/basemaps/basemaps";
import { defaultStyle } from "../lib/styles";
import { closeDialog, openDialog, type DialogArgs, type DialogId } from "../state/dialogs";
import { documents } from "../state/documents";
import { DialogHost } from "./dialogs";

// No back end here: every command stays unanswered, so each dialog shows as it opens.
vi.stubGlobal("fetch", () => new Promise(() => undefined));

documents.set({
  vectorLayers: [{
    key: "s1:wells", sessionId: "s1", table: "wells", style: defaultStyle("#04424E", false),
    layer: { table: "wells", identifier: "wells", display_name: "Wells", feature_count: 2 } as LayerInfo,
    tilejson: { geometry_type: "Point" } as TileJson,
  }],
});

const CASES: { [K in DialogId]: DialogArgs[K] } = {
  report: {},
  snapshot: {},
  convert: { path: "/data/wells.geojson" },
  handoff: {},
  merge: {},
  fileInfo: { path: "/data/wells.geojson" },
  download: {},
  openBundle: { path: "/data/job.ketlo" },
  style: { layerKey: "s1:wells" },
  onlineLayer: { basemap: newBasemap() },
  layerEditor: { layer: null, index: null },
};

afterEach(() => {
  act(() => closeDialog());
  cleanup();
});

describe("every registered dialog", () => {
  it.each(Object.entries(CASES) as [DialogId, DialogArgs[DialogId]][])("%s drags by its header, closes on Escape and hands the focus back", (id, args) => {
    render(<><button>Opener</button><DialogHost /></>);
    const opener = screen.getByRole("button", { name: "Opener" });
    opener.focus();
    act(() => (openDialog as (k: DialogId, a: unknown) => void)(id, args));

    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-label")).toBeTruthy();
    const head = dialog.querySelector("header")!;
    fireEvent.pointerDown(head, { button: 0, clientX: 10, clientY: 10, pointerId: 1 });
    fireEvent.pointerMove(head, { clientX: 60, clientY: 40, pointerId: 1 });
    fireEvent.pointerUp(head, { pointerId: 1 });
    expect(dialog.style.transform).toBe("translate(50px, 30px)");

    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
