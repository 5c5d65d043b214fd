import { describe, expect, it } from "vitest";
import { isMediaFile, mediaByField, mediaLabel, mediaRoot, missingText, objectMedia, originalOf, thumbSrc, type MediaLayer } from "./media";

describe("media", () => {
  it.each([
    ["photos/a.jpg", true], ["videos/v.mp4", true], ["photos_original/a.jpg", true], ["IMG_0001.jpg", false],
    ["photos/../secret", false], ["photos//a.jpg", false], ["photos/./a.jpg", false], ["/photos/a.jpg", false], [null, false],
  ])("%j is a file: %s", (p, want) => expect(isMediaFile(p)).toBe(want));

  it.each([
    ["/9j/4AAQ", "data:image/jpeg;base64,/9j/4AAQ"],
    ["/9j/\n4AAQ", "data:image/jpeg;base64,/9j/4AAQ"],
    ["x);background:url(http://evil", null],
    ["abc", null],
    ["", null],
  ])("thumbnail %j", (b64, want) => expect(thumbSrc(b64)).toBe(want));

  it.each([
    [undefined, "b1"],
    ["site 2/../x", "b1/site%202%2F..%2Fx"], // a merged survey's archive folder is one part of the address
  ])("the files of qv_source %j are read under %s", (source, root) => expect(mediaRoot("b1", source)).toBe(root));

  const item = { field: "pic", field_label: "Photo", label: "Old oak", fid: 4, seq: 0, path: "photos/a.jpg", text: null };
  it("labels items of a field with their sequence", () => {
    expect(mediaLabel(item)).toBe("Old oak · Photo");
    expect(mediaLabel({ ...item, seq: 1 })).toBe("Old oak · Photo 2");
    expect(mediaLabel({ ...item, field: null, label: null })).toBe("a.jpg");
    expect(mediaLabel({ ...item, field: null, label: null, path: null, text: "IMG_0001.jpg" })).toBe("IMG_0001.jpg");
    expect(mediaLabel({ ...item, field: null, label: null, path: null })).toBe("#4");
  });

  it("words a file that is not in the export", () => {
    expect(missingText({ text: "IMG_0001.jpg" })).toBe("IMG_0001.jpg — the file is not in this export.");
    expect(missingText({ text: null })).toBe("The file is not in this export.");
  });

  it("finds the original of a watermarked photo in the archive's files", () => {
    const files = [{ path: "photos/a.jpg" }, { path: "photos_original/a.jpg" }];
    expect(originalOf("photos/a.jpg", files)).toBe("photos_original/a.jpg");
    expect(originalOf("photos/b.jpg", files)).toBeNull();
  });

  const layer: MediaLayer = {
    table: "plots", display_name: "Plots",
    media_fields: [
      { id: "pic", label: "Photos", kind: "photo", column: "pic", thumb_column: "pic_thumb", items_column: "pic_items" },
      { id: "clip", label: "", kind: "video", column: "clip", thumb_column: null, items_column: null },
    ],
  };
  const obj = (table: string, properties: Record<string, unknown>) =>
    ({ source: "s", table, fid: 7, label: "Old oak", properties, lon: null, lat: 50 });
  const brief = (m: ReturnType<typeof objectMedia>[number]) =>
    [m.kind, m.field ?? "-", m.seq, m.path ?? `text:${m.text}`, m.thumbnail_base64 ?? "-"].join(" ");

  it.each([
    ["a list of items wins over the field's value; a name outside the media folders is text",
      obj("plots", { pic: "photos/own.jpg", pic_items: '[{"path":"photos/a.jpg","thumb":"T1"},{"path":"IMG_0001.jpg","seq":1},{"seq":-2}]', clip: "videos/v.webm" }),
      ["photo pic 0 photos/a.jpg T1", "photo pic 1 text:IMG_0001.jpg -", "photo pic 0 text:null -", "video clip 0 videos/v.webm -"]],
    ["an empty list falls back to the field's value and its thumbnail column",
      obj("plots", { pic: "photos/own.jpg", pic_thumb: "T2", pic_items: "[]", clip: "" }),
      ["photo pic 0 photos/own.jpg T2"]],
    ["a row of the photos table is its own photo",
      obj("photos", { photo_path: "photos/p.jpg", thumbnail_base64: "T3" }),
      ["photo - 0 photos/p.jpg T3"]],
    ["a list that does not parse and no value: nothing", obj("plots", { pic_items: "[oops" }), []],
  ])("%s", (_, o, want) => expect(objectMedia(o, layer).map(brief)).toEqual(want));

  it("carries the object's facts and groups by field in order of appearance", () => {
    const items = objectMedia(obj("plots", { clip: "videos/v.webm", pic: "photos/own.jpg", captured_at: "2024-05-01", recorded_at: "x", duration: 12 }), layer);
    expect(items[0]).toMatchObject({ layer_name: "Plots", label: "Old oak", captured_at: "2024-05-01", duration: 12, lon: 0, lat: 50, field_label: "Photos" });
    expect(items[1].field_label).toBeNull();
    expect(mediaByField([items[1], items[0], items[1]]).map((g) => [g.field, g.items.map((i) => i.index)])).toEqual([["clip", [0, 2]], ["pic", [1]]]);
  });
});
