// Paths as the page handles them: plain text, both separators, no file system.

const parts = (p: string) => p.split(/[\\/]+/).filter((s) => s.length > 0);

/**
 * The target relative to a folder, when it lies in it, below it, or at most
 * two levels above it on the same drive; else null.
 */
export function relativePath(folder: string, target: string): string | null {
  const f = parts(folder);
  const t = parts(target);
  if (f.length === 0 || t.length === 0) return null;
  if (f[0].toLowerCase() !== t[0].toLowerCase()) return null;
  let common = 0;
  while (common < f.length && common < t.length && f[common] === t[common]) common++;
  const up = f.length - common;
  if (up > 2) return null;
  return [...Array<string>(up).fill(".."), ...t.slice(common)].join("/");
}

/** The folder of a path: everything before its last separator ("" without one). */
export function folderOf(path: string): string {
  const i = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return i < 0 ? "" : path.slice(0, i);
}

/** The last non-empty part of a path, or the whole text. */
export function fileName(path: string): string {
  const p = parts(path);
  return p.length ? p[p.length - 1] : path;
}

/** A folder joined with a relative path; ".." drops a part, "." and empty parts are skipped. */
export function joinRelative(folder: string, relative: string): string {
  const sep = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  const out = parts(folder);
  for (const part of parts(relative)) {
    if (part === ".") continue;
    if (part === "..") out.pop();
    else out.push(part);
  }
  const lead = folder.startsWith("/") ? "/" : "";
  return lead + out.join(sep);
}
