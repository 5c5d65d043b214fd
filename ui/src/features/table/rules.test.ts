import { describe, expect, it } from "vitest";
import { cellText, columnTracks, keepCurrent, nextSort, pageCsv, pageTexts, rowQuery, statusText, surveyTableName } from "./rules";

describe("the request for a page", () => {
  it.each([
    [{ page: 0, sort: [], filterColumn: null, filterText: "" }, { sort_column: null, sort_desc: false, filter_column: null, filter_text: null }],
    [{ page: 2, sort: [{ column: "a", desc: true }, { column: "b", desc: false }], filterColumn: "name", filterText: "oak" },
      { sort_column: "a", sort_desc: true, filter_column: "name", filter_text: "oak" }],
    [{ page: 0, sort: [], filterColumn: null, filterText: "oak" }, { sort_column: null, sort_desc: false, filter_column: null, filter_text: "oak" }],
  ])("%j", (state, expected) => {
    expect(rowQuery(state)).toEqual({ page: state.page, page_size: 100, ...expected });
  });
});

describe("status line", () => {
  it.each([
    [250, 2, null, "", "250 rows, page 3 of 3"],
    [0, 0, null, "", "0 rows, page 1 of 1"],
    [12, 0, "name", "oak", '12 rows matching "oak" in name, page 1 of 1'],
    [1200, 0, null, "oak", "1,200 rows, page 1 of 12"],
  ])("%s rows", (total, page, col, text, expected) => {
    expect(statusText(total, page, col, text)).toBe(expected);
  });
});

describe("sorting by header clicks", () => {
  it.each([
    [[], "name", false, "oak", [{ column: "name", desc: false }]],
    [[{ column: "name", desc: false }], "name", false, "oak", [{ column: "name", desc: true }]],
    [[{ column: "name", desc: true }], "name", false, "oak", []],
    [[], "height", false, 3, [{ column: "height", desc: true }]],
    [[{ column: "name", desc: false }], "height", true, 3, [{ column: "name", desc: false }, { column: "height", desc: true }]],
    [[{ column: "name", desc: false }], "height", false, 3, [{ column: "height", desc: true }]],
  ])("%j + %s (shift %s)", (sort, column, shift, first, expected) => {
    expect(nextSort(sort, column, shift, first)).toEqual(expected);
  });
});

describe("cells and the CSV copy", () => {
  it("writes cells as the grid shows them", () => {
    expect([cellText("x", null), cellText("Accuracy", 3.14159), cellText("height", 3.14159), cellText("photos", [{ path: "a.jpg" }, { path: "b.jpg" }])])
      .toEqual([null, "3.1", "3.14159", "a.jpg, b.jpg"]);
  });

  it("quotes values with a quote, a comma or a line break, and keeps formulas as they are", () => {
    const csv = pageCsv({
      columns: ["fid", "name", "photos"],
      rows: [
        { fid: 1, name: 'a "b", c', photos: [{ path: "p/1.jpg" }, { path: "p/2.jpg" }] },
        { fid: 2, name: "=1+1", photos: null },
      ],
    });
    expect(csv).toBe('fid,name,photos\n1,"a ""b"", c","p/1.jpg\np/2.jpg"\n2,=1+1,');
  });
});

describe("table names and the current table", () => {
  it("names survey tables and keeps the current one while listed", () => {
    expect([
      surveyTableName({ source: "survey", table: "points", display_name: "Trees" }),
      surveyTableName({ source: "survey", table: "points", display_name: "points" }),
      surveyTableName({ source: "layers/roads.gpkg", table: "roads", display_name: "" }),
    ]).toEqual(["Trees (points)", "points", "layers/roads.gpkg / roads"]);
    const list = [{ source: "a", table: "x" }, { source: "b", table: "y" }];
    expect([keepCurrent(list, { source: "b", table: "y" }), keepCurrent(list, { source: "c", table: "y" }), keepCurrent([], null)]).toEqual([1, 0, -1]);
  });
});

describe("tracks of the columns in view", () => {
  const span = (index: number, start: number, size = 160) => ({ index, start, size });
  it.each([
    ["from the start, nothing pinned", [span(0, 0), span(1, 160)], null, [0, 1], "0px 160px 160px"],
    ["scrolled right, nothing pinned", [span(7, 1120), span(8, 1280, 90)], null, [7, 8], "1120px 160px 90px"],
    ["pinned fid, at the start", [span(0, 0, 70), span(1, 70), span(2, 230)], 70, [1, 2], "70px 0px 160px 160px"],
    ["pinned fid, scrolled right", [span(40, 6310), span(41, 6470)], 70, [40, 41], "70px 6240px 160px 160px"],
    ["only the pinned column", [span(0, 0, 70)], 70, [], "70px 0px"],
    ["no columns yet", [], null, [], "0px"],
  ])("%s", (_, inView, pinned, shown, template) => {
    expect(columnTracks(inView, pinned)).toEqual({ shown, template });
  });
});

describe("cell texts of a page", () => {
  it("works a cell out once and keeps nulls, lists and metric numbers apart per column", () => {
    const rows = [{ accuracy: 3.14159, photos: [{ path: "a.jpg" }, { path: "b.jpg" }], note: null }];
    let reads = 0;
    const watched = new Proxy(rows[0], { get: (t, k) => (reads++, t[k as keyof typeof t]) });
    const text = pageTexts([watched]);
    expect([text(0, "accuracy"), text(0, "photos"), text(0, "note"), text(0, "note")]).toEqual(["3.1", "a.jpg, b.jpg", null, null]);
    expect(reads).toBe(3);
  });
});
