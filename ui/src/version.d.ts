/** The program's version, from the project() line of CMakeLists.txt (vite.config.ts). */
declare const __OSTRAMERE_VERSION__: string;
/** Version and licence of the page's own libraries, from the installed packages (vite.config.ts). */
declare const __OSTRAMERE_PACKAGES__: Record<string, { version: string; license: string } | null>;
/** A file of a package, as the address Vite gives it in the built page. */
declare module "*?url" {
  const url: string;
  export default url;
}
/** The name table (glyph name → hexadecimal code point) of one symbol font, built from its package (tools/symbol-names.mjs). */
declare module "virtual:symbol-names/*" {
  const names: Record<string, string>;
  export default names;
}
