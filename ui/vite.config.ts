/// <reference types="node" />
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The version has one source, the project() line of the top CMakeLists.txt.
// CMake hands it over when it builds the page; a bare `npm run dev` or
// `npm test` reads the same line.
function programVersion(): string {
  const fromCmake = process.env.OSTRAMERE_VERSION;
  if (fromCmake) return fromCmake;
  const cmake = readFileSync(fileURLToPath(new URL("../CMakeLists.txt", import.meta.url)), "utf8");
  const m = /project\(ostramere\s+VERSION\s+([0-9][0-9.]*)/.exec(cmake);
  if (!m) throw new Error("The project() line of CMakeLists.txt names no version.");
  return m[1];
}

// JSX goes through esbuild with the automatic runtime set in tsconfig.json.
export default defineConfig({
  base: "/",
  define: {
    __OSTRAMERE_VERSION__: JSON.stringify(programVersion()),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page is served from a table compiled into the program: no inline
    // assets (they would need a laxer content-security policy), no source maps.
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    // Logic runs in Node; components (.test.tsx) in a DOM.
    projects: [
      { extends: true, test: { name: "unit", include: ["src/**/*.test.ts"], environment: "node" } },
      { extends: true, test: { name: "dom", include: ["src/**/*.test.tsx"], environment: "happy-dom" } },
    ],
  },
});
