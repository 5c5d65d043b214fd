import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_TILING } from "../../lib/jobs";
import { TilingOptionsForm } from "./TilingOptionsForm";

describe("tiling options form", () => {
  afterEach(cleanup);
  const facts = { cpu_threads: 8, default_workers: 6 };

  it("warns of upscaling, offers the value range for Float32, and marks a range text that is no number", () => {
    const onChange = vi.fn();
    const value = { ...DEFAULT_TILING, maxZoom: 20, minValue: "1,5" };
    render(<TilingOptionsForm value={value} onChange={onChange} raster={{ data_type: "Float32", native_zoom: 16 }} facts={facts} idPrefix="a" />);
    expect(screen.getByText("Zoom 20 is finer than the source (native zoom 16); tiles will be upscaled.")).toBeTruthy();
    expect(screen.getByText("Source value range (Float32)")).toBeTruthy();
    expect(screen.getByPlaceholderText("max (0.3)")).toBeTruthy();
    expect(screen.getByLabelText("Lowest source value").getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText("Parallel workers: 6")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Maximum zoom"), { target: { value: "30" } });
    expect(onChange).toHaveBeenLastCalledWith({ ...value, maxZoom: 22 });
  });

  it("shows no quality for PNG and no range for 8-bit rasters", () => {
    render(<TilingOptionsForm value={{ ...DEFAULT_TILING, format: "png" }} onChange={() => {}} raster={{ data_type: "Byte" }} facts={facts} idPrefix="b" />);
    expect(screen.queryByText(/^Quality/)).toBeNull();
    expect(screen.queryByText(/Source value range/)).toBeNull();
  });
});
