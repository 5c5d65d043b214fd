/// <reference types="node" />
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { PRODUCT } from "./context";

// The page's version is CMake's project version (the program reports the
// same one), not a copy kept in package.json.
it("the page's version is the project's version in CMakeLists.txt", () => {
  const cmake = readFileSync(fileURLToPath(new URL("../../../CMakeLists.txt", import.meta.url)), "utf8");
  const line = /project\(ostramere\s+VERSION\s+([0-9][0-9.]*)/.exec(cmake);
  expect(line?.[1]).toMatch(/^\d+\.\d+\.\d+$/);
  expect(PRODUCT.version).toBe(line?.[1]);
});
