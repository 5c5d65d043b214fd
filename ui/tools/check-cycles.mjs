// Fails when the page's modules import one another in a circle (type-only
// imports count too: a circle of types is a circle of meaning). Run by
// `npm run lint`. Relative imports only; packages cannot import the page.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(process.argv[2] ?? fileURLToPath(new URL("../src/", import.meta.url)));
const IMPORT = /(?:^|\n)\s*(?:import|export)\b[^;]*?\bfrom\s*["'](\.[^"']+)["']|import\(\s*["'](\.[^"']+)["']\s*\)/g;

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

function target(from, spec) {
  const base = resolve(dirname(from), spec);
  return [".ts", ".tsx", "/index.ts", "/index.tsx", ""].map((ext) => base + ext).find((p) => existsSync(p) && statSync(p).isFile());
}

const edges = new Map();
for (const file of sources(root)) {
  const text = readFileSync(file, "utf8");
  edges.set(file, [...text.matchAll(IMPORT)].map((m) => target(file, m[1] ?? m[2])).filter((t) => t && /\.tsx?$/.test(t)));
}

// Depth-first search; a grey module met again closes a circle.
const state = new Map();
const circles = [];
function visit(file, path) {
  state.set(file, "grey");
  for (const next of edges.get(file) ?? []) {
    if (state.get(next) === "grey") circles.push([...path.slice(path.indexOf(next)), next]);
    else if (!state.has(next)) visit(next, [...path, next]);
  }
  state.set(file, "black");
}
for (const file of edges.keys()) if (!state.has(file)) visit(file, [file]);

for (const c of circles) console.error(`import circle: ${c.map((f) => relative(root, f)).join(" > ")}`);
process.exit(circles.length ? 1 : 0);
