import { describe, expect, it } from "vitest";
import { isMediaFile, mediaLabel, missingText, originalOf, thumbSrc } from "./media";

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
});
