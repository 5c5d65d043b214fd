// The named palettes, in the order the style editor lists them.

export interface Palette {
  label: string;
  kind: "categorical" | "sequential";
  colors: readonly string[];
}

const p = (label: string, kind: Palette["kind"], colors: string): Palette => ({
  label,
  kind,
  colors: colors.split(" ").map((c) => "#" + c),
});

export const PALETTES: Readonly<Record<string, Palette>> = {
  set: p("Set", "categorical", "4e79a7 f28e2b e15759 76b7b2 59a14f edc948 b07aa1 ff9da7 9c755f bab0ac 1b9e77 d95f02"),
  pastel: p("Pastel", "categorical", "8dd3c7 ffffb3 bebada fb8072 80b1d3 fdb462 b3de69 fccde5 d9d9d9 bc80bd ccebc5 ffed6f"),
  blues: p("Blues", "sequential", "f7fbff deebf7 c6dbef 9ecae1 6baed6 4292c6 2171b5 08519c 08306b"),
  greens: p("Greens", "sequential", "f7fcf5 e5f5e0 c7e9c0 a1d99b 74c476 41ab5d 238b45 006d2c 00441b"),
  reds: p("Reds", "sequential", "fff5f0 fee0d2 fcbba1 fc9272 fb6a4a ef3b2c cb181d a50f15 67000d"),
  ylorrd: p("Yellow to red", "sequential", "ffffcc ffeda0 fed976 feb24c fd8d3c fc4e2a e31a1c bd0026 800026"),
  viridis: p("Viridis", "sequential", "440154 482878 3e4989 31688e 26828e 1f9e89 35b779 6ece58 b5de2b fde725"),
  spectral: p("Spectral", "sequential", "9e0142 d53e4f f46d43 fdae61 fee08b e6f598 abdda4 66c2a5 3288bd 5e4fa2"),
  tableau20: p("Tableau 20", "categorical", "4e79a7 a0cbe8 f28e2b ffbe7d 59a14f 8cd17d b6992d f1ce63 499894 86bcb6 e15759 ff9d9a 79706e bab0ac d37295 fabfd2 b07aa1 d4a6c8 9d7660 d7b5a6"),
  dark2: p("Dark", "categorical", "1b9e77 d95f02 7570b3 e7298a 66a61e e6ab02 a6761d 666666"),
  accent: p("Accent", "categorical", "7fc97f beaed4 fdc086 ffff99 386cb0 f0027f bf5b17 666666"),
  paired: p("Paired", "categorical", "a6cee3 1f78b4 b2df8a 33a02c fb9a99 e31a1c fdbf6f ff7f00 cab2d6 6a3d9a ffff99 b15928"),
  bold: p("Bold", "categorical", "7f3c8d 11a579 3969ac f2b701 e73f74 80ba5a e68310 008695 cf1c90 f97b72 4b4b8f a5aa99"),
  vivid: p("Vivid", "categorical", "e58606 5d69b1 52bca3 99c945 cc61b0 24796c daa51b 2f8ac4 764e9f ed645a cc3a8e a5aa99"),
  safe: p("Safe (colour-blind)", "categorical", "88ccee cc6677 ddcc77 117733 332288 aa4499 44aa99 999933 882255 661100 6699cc 888888"),
  okabe: p("Okabe-Ito", "categorical", "e69f00 56b4e9 009e73 f0e442 0072b2 d55e00 cc79a7 000000"),
  oranges: p("Oranges", "sequential", "fff5eb fee6ce fdd0a2 fdae6b fd8d3c f16913 d94801 a63603 7f2704"),
  purples: p("Purples", "sequential", "fcfbfd efedf5 dadaeb bcbddc 9e9ac8 807dba 6a51a3 54278f 3f007d"),
  greys: p("Greys", "sequential", "ffffff f0f0f0 d9d9d9 bdbdbd 969696 737373 525252 252525 000000"),
  ylgnbu: p("Yellow to blue", "sequential", "ffffd9 edf8b1 c7e9b4 7fcdbb 41b6c4 1d91c0 225ea8 253494 081d58"),
  magma: p("Magma", "sequential", "000004 180f3d 440f76 721f81 9e2f7f cd4071 f1605d fd9668 feca8d fcfdbf"),
  plasma: p("Plasma", "sequential", "0d0887 46039f 7201a8 9c179e bd3786 d8576b ed7953 fb9f3a fdca26 f0f921"),
  inferno: p("Inferno", "sequential", "000004 1b0c41 4a0c6b 781c6d a52c60 cf4446 ed6925 fb9b06 f7d13d fcffa4"),
  cividis: p("Cividis", "sequential", "00224e 123570 3b496c 575d6d 707173 8a8678 a59c74 c3b369 e1cc55 fee838"),
  turbo: p("Turbo", "sequential", "30123b 4662d7 36aaf9 1ae4b6 72fe5e c7ef34 faba39 f66b19 ca2a04 7a0403"),
  rdylgn: p("Red to green", "sequential", "a50026 d73027 f46d43 fdae61 fee08b d9ef8b a6d96a 66bd63 1a9850 006837"),
  rdbu: p("Red to blue", "sequential", "67001f b2182b d6604d f4a582 fddbc7 d1e5f0 92c5de 4393c3 2166ac 053061"),
  brbg: p("Brown to teal", "sequential", "543005 8c510a bf812d dfc27d f6e8c3 c7eae5 80cdc1 35978f 01665e 003c30"),
  piyg: p("Pink to green", "sequential", "8e0152 c51b7d de77ae f1b6da fde0ef e6f5d0 b8e186 7fbc41 4d9221 276419"),
  puor: p("Purple to orange", "sequential", "2d004b 542788 8073ac b2abd2 d8daeb fee0b6 fdb863 e08214 b35806 7f3b08"),
};
