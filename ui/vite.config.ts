/// <reference types="node" />
import { readFileSync } from "node:fs";
import type { Plugin } from "vite";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import { symbolNamesPlugin } from "./tools/symbol-names.mjs";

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

// The report PDFs embed DejaVu Sans (Helvetica writes only WinAnsi). The
// faces come from the system's fonts-dejavu packages and ship as page assets,
// fetched only when a PDF is built.
const FONT_DIR = process.env.OSTRAMERE_FONT_DIR ?? "/usr/share/fonts/truetype/dejavu";
const REPORT_FONTS = ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"];
function reportFonts(): Plugin {
  return {
    name: "ostramere-report-fonts",
    generateBundle() {
      for (const name of REPORT_FONTS) {
        this.emitFile({ type: "asset", fileName: `fonts/${name}`, source: readFileSync(`${FONT_DIR}/${name}`) });
      }
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const m = /^\/fonts\/([A-Za-z-]+\.ttf)$/.exec(req.url ?? "");
        if (!m || !REPORT_FONTS.includes(m[1])) return next();
        res.setHeader("content-type", "font/ttf");
        res.end(readFileSync(`${FONT_DIR}/${m[1]}`));
      });
    },
  };
}

// The PDF writer can draw HTML and SVG through three optional libraries; the
// reports never do (survey text goes only through its text calls), so those
// never enter the build.
const NO_HTML_RENDERING = fileURLToPath(new URL("./src/features/report/no-html.ts", import.meta.url));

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
  plugins: [reportFonts(), symbolNamesPlugin()],
  resolve: {
    alias: { html2canvas: NO_HTML_RENDERING, dompurify: NO_HTML_RENDERING, canvg: NO_HTML_RENDERING },
  },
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
