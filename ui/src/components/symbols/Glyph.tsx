import { useEffect } from "react";
import { symbolChar } from "../../lib/colors";
import { symbolFont } from "../../lib/symbolFonts";
import type { SymbolRef } from "../../lib/styles";
import { loadSymbolFont } from "../../map/glyphImages";

/** One glyph of a symbol font as page text; a code that is no code point draws nothing. */
export function Glyph({ symbol, color, size, className }: { symbol: Pick<SymbolRef, "font" | "code">; color: string; size: number; className?: string }) {
  const f = symbolFont(symbol.font);
  useEffect(() => {
    void loadSymbolFont(f.id).catch(() => undefined);
  }, [f.id]);
  return (
    <span
      className={"symbol-glyph" + (className ? " " + className : "")} aria-hidden
      style={{ fontFamily: `"${f.family}"`, fontWeight: f.weight, fontSize: size, color, lineHeight: 1, fontStyle: "normal" }}
    >
      {symbolChar(symbol.code) ?? ""}
    </span>
  );
}
