import { describe, expect, it } from "vitest";
import type { MediaItem } from "../../backend";
import {
  durationText, forwardProgress, meanPosition, mediaCountText, mediaTag, metadataRows, reportFileName, sizeText, valueText, whoText,
} from "./values";

const item = (kind: "photo" | "video", field: string | null, seq: number, label: string | null = null) =>
  ({ kind, field, seq, field_label: label }) as MediaItem;

describe("report value texts", () => {
  it("writes field values by kind", () => {
    const cases: [unknown, string, string][] = [
      [null, "text", ""], [[1, 2], "text", ""], [true, "text", "Yes"], ["0", "checkbox", "No"], ["maybe", "checkbox", "maybe"],
      [3, "rating", "3/5"], [7, "number", "7"], [1.23456, "number", "1.235"], ["Łódź", "text", "Łódź"], ["not a date", "date", "not a date"],
    ];
    for (const [v, kind, want] of cases) expect(valueText(v, kind)).toBe(want);
  });

  it("makes file names from any script and falls back to survey", () => {
    const cases: [string | null, string][] = [
      ["Łódź Ærø Ελληνικά Москва", "Łódź-Ærø-Ελληνικά-Москва-cards.pdf"],
      ["?!… ***", "survey-cards.pdf"],
      [null, "survey-cards.pdf"],
      ["{total_pages}", "total-pages-cards.pdf"],
    ];
    for (const [title, want] of cases) expect(reportFileName(title, "cards")).toBe(want);
    expect(reportFileName("x".repeat(80), "ledger")).toBe("x".repeat(60) + "-ledger.pdf");
  });

  it("counts media, tags them, and sizes and times them", () => {
    const list = [item("photo", "p", 1, "Front"), item("photo", "p", 2, "Front"), item("video", "v", 1)];
    expect(mediaCountText(list)).toBe("2 photos, 1 video");
    expect(mediaCountText([])).toBe("-");
    expect(mediaTag(list[1], list)).toBe("Front 2/2");
    expect(mediaTag(list[2], list)).toBe("Video 1/1");
    expect([sizeText(512), sizeText(1536), durationText(75), durationText(3725)]).toEqual(["512 B", "1.5 KB", "1:15", "1:02:05"]);
  });

  it("names who surveyed once per name, six at most", () => {
    expect(whoText(["Ana", "ANA"], ["Pixel 7"], null, null)).toBe("Ana · Pixel 7");
    expect(whoText(["a", "b", "c", "d", "e", "f", "g"], [], null, null)).toBe("a, b, c, d, e, f and 1 more");
    expect(whoText([], [], "0123456789abcdef0123456789", null)).toBe("-");
    expect(whoText([], [], "Ola", "Phone")).toBe("Ola · Phone");
  });

  it("reads metadata rows from system columns", () => {
    const opts = { phone: "Arch phone", surveyor: "Arch", captured: true, declared: new Set<string>() };
    const rows = metadataRows(
      { surveyor: "Ana", captured_at: "2026-05-01T10:00:00Z", accuracy: 3.456, edited_at: "2026-05-01T11:00:00Z", edited_source: "desk" },
      opts,
    );
    expect(rows.map((r) => r.key)).toEqual(["__surveyor", "__phone", "__captured", "__edited", "__accuracy"]);
    expect(rows.at(-1)!.value).toBe("3.5 m");
    expect(rows[3].value).toMatch(/on the desk$/);
    const phone = metadataRows({ device_id: "d", captured_at: "x", accuracy: 12.7, edited_at: "2026-05-01T10:00:30Z", delivered_at: "2026-05-01T10:00:00Z" }, opts);
    expect(phone.map((r) => [r.key, r.value])).toEqual([["__delivered", expect.any(String)], ["__accuracy", "13 m"]]);
  });

  it("averages positions and keeps progress from going back", () => {
    expect(meanPosition({ type: "LineString", coordinates: [[0, 0], [2, 4]] })).toEqual([1, 2]);
    expect(meanPosition({ type: "GeometryCollection", geometries: [{ type: "Point", coordinates: [4, 4] }] })).toEqual([4, 4]);
    expect(meanPosition(null)).toBeNull();
    const seen: number[] = [];
    const p = forwardProgress((_, f) => seen.push(f));
    p("maps", 0.45);
    p("summary", 0.42);
    expect(seen).toEqual([0.45, 0.45]);
  });
});
