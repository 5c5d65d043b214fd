import { describe, expect, it } from "vitest";
import type { DuplicatePair, Finding } from "../../backend";
import { checkCopyText, entryNumber, kindCounts, kindLabel, pairText, pairsLine, visibleFindings } from "./rules";

const f = (severity: Finding["severity"], kind: string, table = "trees", fid: number | null = 3, label: string | null = null): Finding =>
  ({ severity, kind, table, fid, label, message: `${kind} here` });
const findings = [f("warning", "time_missing"), f("error", "geometry_invalid", "roads", 7, "Main st"), f("info", "hash_mismatch", "", null), f("warning", "time_missing", "trees", 4)];

describe("survey check rules", () => {
  it.each([
    ["all", null, 4], ["error", null, 1], ["warning", "time_missing", 2], ["error", "time_missing", 0], ["info", null, 1],
  ] as const)("filter %s / %s", (severity, kind, n) => {
    expect(visibleFindings(findings, severity, kind)).toHaveLength(n);
  });

  it("kinds in first-seen order, labels, and the copied text with a whole-survey finding", () => {
    expect(kindCounts(findings)).toEqual([{ kind: "time_missing", count: 2 }, { kind: "geometry_invalid", count: 1 }, { kind: "hash_mismatch", count: 1 }]);
    expect([kindLabel("null_island"), kindLabel("new_kind")]).toEqual(["At 0°, 0°", "new_kind"]);
    const text = checkCopyText({ findings, errors: 1, warnings: 2, infos: 1, layers_checked: 2, rows_checked: 9, media_checked: 0, elapsed_ms: 3 },
      (t) => (t === "roads" ? "Roads" : t));
    expect(text.split("\n")).toEqual([
      "Survey check: 1 errors, 2 warnings, 1 notes",
      "WARNING\ttrees #3\ttime_missing here",
      "ERROR\tRoads #7 (Main st)\tgeometry_invalid here",
      "INFO\tsurvey\thash_mismatch here",
      "WARNING\ttrees #4\ttime_missing here",
    ]);
  });

  it.each([["", 24, 24], ["0", 24, 0], ["abc", 24, 24], [" 2.5 ", 5, 2.5], ["-", 5, 5]])("entry %j falls back to %d", (text, fallback, v) => {
    expect(entryNumber(text, fallback)).toBe(v);
  });

  it("pair lines", () => {
    const p: DuplicatePair = { table: "t", display_name: "T", a_fid: 1, b_fid: 2, a_label: "Oak", b_label: null, a_source: "north.ketlo", b_source: "south.ketlo", metres: 1.2, hours: null, lon: 0, lat: 0 };
    expect(pairText(p)).toBe("Oak and #2 · north.ketlo and south.ketlo");
    expect(pairText({ ...p, b_source: "north.ketlo" })).toBe("Oak and #2");
    expect(pairText({ ...p, a_source: null })).toBe("Oak and #2");
    expect([pairsLine(0, false), pairsLine(1, false), pairsLine(250, true)]).toEqual(["none found", "1 pair to judge", "250 pairs to judge · a very large layer was only partly scanned"]);
  });
});
