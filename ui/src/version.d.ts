/** The program's version, from the project() line of CMakeLists.txt (vite.config.ts). */
declare const __OSTRAMERE_VERSION__: string;
/** Version and licence of the page's own libraries, from the installed packages (vite.config.ts). */
declare const __OSTRAMERE_PACKAGES__: Record<string, { version: string; license: string } | null>;
