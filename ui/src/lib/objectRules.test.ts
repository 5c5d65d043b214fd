import { describe, expect, it } from "vitest";
import { archivePhone, attributeShown, cardValue, isIdLike, metadataRows, valueText } from "./objectRules";

describe("attribute rule", () => {
  const declared = new Set(["tree_id"]);
  it.each([
    ["a declared field holding a UUID", "tree_id", "3f2504e0-4f89-11d3-9a0c-0305e82c3301", true],
    ["an undeclared UUID column", "object_uid", "3f2504e0-4f89-11d3-9a0c-0305e82c3301", false],
    ["an undeclared 32-hex value", "notes", "0123456789abcdef0123456789ABCDEF", false],
    ["a system column", "surveyor", "Ana", false],
    ["an ordinary column", "notes", "leaning", true],
  ])("%s", (_name, column, value, shown) => expect(attributeShown(column, value, declared)).toBe(shown));

  it.each([
    [" 3F2504E0-4F89-11D3-9A0C-0305E82C3301 ", true],
    ["0123456789abcdef01234567", true],
    ["0123456789abcdef0123456", false],
    [42, false],
  ])("id-like %j is %s", (v, want) => expect(isIdLike(v)).toBe(want));
});

describe("value texts", () => {
  it.each([
    ["accuracy", 3.456, "3.5"], ["Altitude", 12, "12.0"], ["height", 3.456, "3.456"], ["notes", null, ""],
  ])("%s %j", (c, v, want) => expect(valueText(c, v)).toBe(want));

  it.each([["count", 7, "7"], ["flag", true, "yes"], ["flag", false, "no"], ["speed", 2, "2.0"]])("card %s %j", (c, v, want) =>
    expect(cardValue(c, v)).toBe(want));
  it("cuts long card texts to 80 characters", () => expect(cardValue("n", "x".repeat(100))).toHaveLength(80));
});

describe("metadata rows", () => {
  const labels = (rows: { label: string }[]) => rows.map((r) => r.label);

  it.each([
    ["accuracy 3.456", { accuracy: 3.456 }, "3.5 m"],
    ["accuracy 12.7", { accuracy: 12.7 }, "13 m"],
    ["accuracy as text", { accuracy: "4" }, "4.0 m"],
  ])("%s", (_n, props, want) => expect(metadataRows({ device_id: "d", ...props }, {}).find((r) => r.key === "__accuracy")?.value).toBe(want));

  it("shows no accuracy row for an empty text", () => {
    expect(labels(metadataRows({ device_id: "d", accuracy: "" }, {}))).toEqual([]);
  });

  it("hides an edit the phone made with its delivery", () => {
    const rows = metadataRows({ device_id: "d", created_at: "2024-05-01T09:00:00Z", delivered_at: "2024-05-01T12:00:00Z",
      edited_at: "2024-05-01T12:00:30Z", edited_source: "phone" }, {});
    expect(labels(rows)).toEqual(["Delivered"]);
  });

  it("shows an edit on the desk an hour after capture", () => {
    const rows = metadataRows({ device_id: "d", created_at: "2024-05-01T09:00:00Z", edited_at: "2024-05-01T10:00:00Z",
      edited_source: "desk", edited_by: "Office" }, {});
    const edited = rows.find((r) => r.key === "__edited")!;
    expect(edited.value).toMatch(/ by Office on the desk$/);
  });

  it("takes the archive's phone and surveyor only for objects without a device_id", () => {
    expect(labels(metadataRows({}, { archivePhone: "Pixel 7", archiveSurveyor: "Ana" }))).toEqual(["Surveyor", "Phone"]);
    expect(labels(metadataRows({ device_id: "x" }, { archivePhone: "Pixel 7", archiveSurveyor: "Ana" }))).toEqual([]);
    expect(labels(metadataRows({ created_at: "2024-05-01T09:00:00Z", device_id: "x" }, { captured: true }))).toEqual(["Captured"]);
  });

  it.each([["unknown device", null], ["Box (server)", null], ["", null], ["Pixel 7", "Pixel 7"]])("archive phone %j", (d, want) =>
    expect(archivePhone(d)).toBe(want));
});
