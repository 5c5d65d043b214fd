// Lint of the front end, run by `npm run lint` in the test command. The
// React hooks rules catch hooks called conditionally and effects that miss
// a dependency; warnings fail the run like errors.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    languageOptions: { globals: globals.browser },
    rules: {
      // A leading underscore marks a parameter kept for its position.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["vite.config.ts", "eslint.config.js", "tools/**/*.mjs", "src/**/*.test.ts", "src/**/*.test.tsx"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
);
