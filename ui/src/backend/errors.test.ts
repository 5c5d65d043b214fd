import { describe, expect, it } from "vitest";
import { errorText } from "./errors";

const cyclic: Record<string, unknown> = {};
cyclic.self = cyclic;

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["a back-end sentence unchanged", "Backup is not open", "Backup is not open"],
    ["an Error's message", new TypeError("Failed to fetch"), "Failed to fetch"],
    ["an object's message", { message: "boom", code: 3 }, "boom"],
    ["an object without a message as JSON", { code: 3, detail: "x" }, '{"code":3,"detail":"x"}'],
    ["a number as JSON", 42, "42"],
    ["null as JSON", null, "null"],
    ["undefined as plain text", undefined, "undefined"],
    ["a cyclic object as plain text", cyclic, "[object Object]"],
  ])("%s", (_name, input, expected) => {
    expect(errorText(input)).toBe(expected);
  });
});
