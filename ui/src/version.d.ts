/** The program's version, from the project() line of CMakeLists.txt (vite.config.ts). */
declare const __OSTRAMERE_VERSION__: string;
