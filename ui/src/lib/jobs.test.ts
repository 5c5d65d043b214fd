import { describe, expect, it } from "vitest";
import { buildConvertOptions, DEFAULT_TILING, phaseText, workerCount, zoomFromText, type TilingOptions } from "./jobs";

describe("phase texts", () => {
  it.each([
    ["mbtiles", "inspect", "Reading the source raster"],
    ["mbtiles", "tiles", "Writing tiles at the maximum zoom"],
    ["cog", "tiles", "Writing the GeoTIFF"],
    ["mbtiles", "overviews-merged", "Building the lowest zoom levels"],
    ["gpkg", "layers", "Writing layers"],
    ["merge", "copying photos", "copying photos"],
    ["bundle", "inspect", "Preparing"],
    ["bundle", "dataset Roads", "Dataset Roads"],
    ["bundle", "", ""],
  ] as const)("%s in %s reads %s", (kind, phase, text) => {
    expect(phaseText(kind, phase)).toBe(text);
  });
});

describe("tiling options", () => {
  const build = (o: Partial<TilingOptions>, dataType = "Byte", inputs?: string[]) =>
    buildConvertOptions({
      options: { ...DEFAULT_TILING, ...o }, raster: { data_type: dataType }, inputPath: "/in.tif",
      outputPath: "/out.mbtiles", defaultWorkers: 6, inputs,
    });

  it("caps threads at the default worker count", () => {
    expect(build({ threads: 10 }).options?.threads).toBe(6);
    expect(build({ threads: null }).options?.threads).toBe(6);
    expect(workerCount(3, 6)).toBe(3);
    expect(workerCount(null, undefined)).toBe(1);
  });

  it("sends quality only for webp and jpeg", () => {
    expect(build({ format: "png" }).options).not.toHaveProperty("quality");
    expect(build({ format: "png8" }).options).not.toHaveProperty("quality");
    expect(build({ format: "jpeg", quality: 70 }).options?.quality).toBe(70);
  });

  it("sends a value range only for rasters that are not 8-bit", () => {
    const byte = build({ minValue: "0", maxValue: "10000" }, "Byte").options!;
    expect(byte).not.toHaveProperty("min_value");
    expect(byte).not.toHaveProperty("max_value");
    const float = build({ minValue: "", maxValue: "0.25" }, "Float32").options!;
    expect(float.max_value).toBe(0.25);
    expect(float).not.toHaveProperty("min_value");
  });

  it("refuses a range text that is not a plain number instead of sending nothing", () => {
    expect(build({ minValue: "1,5" }, "UInt16")).toEqual({ options: null, invalid: ["minValue"] });
    expect(build({ minValue: "1,5" }, "Byte").options).not.toBeNull();
  });

  it("sends inputs only for a mosaic of two or more", () => {
    expect(build({}, "Byte", ["/a.tif"]).options).not.toHaveProperty("inputs");
    expect(build({}, "Byte", ["/a.tif", "/b.tif"]).options?.inputs).toEqual(["/a.tif", "/b.tif"]);
  });

  it.each([["30", 22], ["", 0], ["abc", 0], ["7.9", 7], ["-3", 0]])("zoom text %j gives %s", (text, z) => {
    expect(zoomFromText(text)).toBe(z);
  });
});
