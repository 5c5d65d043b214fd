import { defineConfig } from "vitest/config";

// JSX goes through esbuild with the automatic runtime set in tsconfig.json.
export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page is served from a table compiled into the program: no inline
    // assets (they would need a laxer content-security policy), no source maps.
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
