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

// Name, version and licence of the packages the About page lists, read from
// the installed packages when the page is built (never typed in); a package
// this build lacks is listed without a version.
const ABOUT_PACKAGES = [
  "maplibre-gl", "terra-draw", "jspdf", "react", "lucide-react",
  "font-gis", "@material-symbols/font-400", "@fortawesome/fontawesome-free", "@phosphor-icons/web",
];
function packageFacts(): Record<string, { version: string; license: string } | null> {
  const out: Record<string, { version: string; license: string } | null> = {};
  for (const name of ABOUT_PACKAGES) {
    try {
      const pkg = JSON.parse(readFileSync(fileURLToPath(new URL(`./node_modules/${name}/package.json`, import.meta.url)), "utf8"));
      const license = typeof pkg.license === "string" ? pkg.license : pkg.license?.type ?? "see its package";
      out[name] = { version: String(pkg.version), license };
    } catch {
      out[name] = null;
    }
  }
  return out;
}

// JSX goes through esbuild with the automatic runtime set in tsconfig.json.
export default defineConfig({
  base: "/",
  define: {
    __OSTRAMERE_VERSION__: JSON.stringify(programVersion()),
    __OSTRAMERE_PACKAGES__: JSON.stringify(packageFacts()),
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
