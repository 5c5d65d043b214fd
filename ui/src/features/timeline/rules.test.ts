import { describe, expect, it } from "vitest";
import {
  advance, cutoffFor, cutoffText, gridStep, nearestEntry, playStart, severalDays, timeAt, timeColumn, timelineSpan, xOf,
} from "./rules";

const H = 3_600_000;
const e = (t: string, fid = 1) => ({ t, table: "points", fid });

describe("the cutoff text the map compares with", () => {
  // 10:00+07:00 is 03:00Z: earlier than 05:00Z although its text sorts later.
  const entries = [e("2024-05-01T10:00:00+07:00", 1), e("2024-05-01T04:00:00Z", 2), e("2024-05-01T12:00:00+07:00", 3)];
  it.each([
    [null, null],
    [Date.parse("2024-05-01T02:00:00Z"), ""],
    [Date.parse("2024-05-01T03:30:00Z"), "2024-05-01T10:00:00+07:00"],
    [Date.parse("2024-05-01T04:30:00Z"), "2024-05-01T04:00:00Z"],
    [Date.parse("2024-05-01T05:00:00Z"), "2024-05-01T12:00:00+07:00"],
  ])("at %s", (cutoff, text) => {
    expect(cutoffText(entries, cutoff)).toBe(text);
  });
});

describe("strip arithmetic", () => {
  const span = { start: 0, end: 10 * H };
  it("positions, times, grid steps and days", () => {
    expect(xOf(5 * H, span, 1000)).toBe(500);
    expect([timeAt(-20, span, 1000), timeAt(2000, span, 1000), timeAt(250, span, 1000)]).toEqual([0, 10 * H, 2.5 * H]);
    expect([gridStep(span, 1000), gridStep(span, 100), gridStep({ start: 0, end: 30 * 24 * H }, 300)]).toEqual([60, 720, 1440]);
    expect([severalDays({ start: 0, end: 30 * H }), severalDays({ start: 0, end: 20 * H })]).toEqual([true, false]);
  });

  it("picks a tick closer than 5 px only", () => {
    const entries = [e(new Date(5 * H).toISOString())];
    expect(nearestEntry(entries, 504, span, 1000)).toBe(entries[0]);
    expect(nearestEntry(entries, 506, span, 1000)).toBeNull();
  });

  it("plays from the start when the cutoff is at the end, and ends with everything shown", () => {
    expect([playStart(null, span), playStart(10 * H, span), playStart(3 * H, span)]).toEqual([0, 0, 3 * H]);
    expect(advance(H, 1000, 300, span)).toBe(H + 300_000);
    expect(advance(10 * H - 1000, 1000, 300, span)).toBeNull();
    expect([cutoffFor(10 * H - 1, span, true), cutoffFor(10 * H - 1, span, false), cutoffFor(10 * H, span)]).toEqual([null, 10 * H - 1, null]);
  });

  it("spans the entries and the survey's times; picks the time column as the back end does", () => {
    expect(timelineSpan([e("1970-01-01T01:00:00Z")], null, "1970-01-01T03:00:00Z")).toEqual({ start: H, end: 3 * H });
    expect(timelineSpan([e("1970-01-01T01:00:00Z")])).toEqual({ start: H, end: H + 60_000 });
    expect(timelineSpan([])).toBeNull();
    expect([timeColumn(["timestamp", "created_at"]), timeColumn(["name"])]).toEqual(["created_at", null]);
  });
});
