import type { Plugin } from "vite";
export function woff2Tables(file: Uint8Array): Map<string, Uint8Array>;
export function cmapGlyphs(tables: Map<string, Uint8Array>): Map<number, number>;
export function fontCodes(file: Uint8Array): Map<string, number>;
export function symbolNames(id: string): Record<string, string>;
export function symbolNamesPlugin(): Plugin;
export const FONT_FILES: Record<string, string>;
export function fontFile(id: string): Uint8Array;
