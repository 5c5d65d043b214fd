// The survey's search box and the hits it picks, in a real browser at the
// smallest window, over a fixture archive with three searchable points.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { mapPoint, shot, useHarness } from "./harness.js";

const h = useHarness({ name: "search" });

test("typing shows hits 150 ms after the last key; spaces show nothing; arrows and Enter pick a hit; its photo opens in the viewer", async () => {
  const p = await h.openPage(900, 600);
  const archive = join(h.work, "trees.ketlo");
  await h.route("POST", "/__test/archive", { path: archive, title: "Oak walk", trees: true });
  await h.route("POST", "/__test/dialog", [[archive]]);
  await p.getByRole("button", { name: "Survey", exact: true }).click();
  await p.getByTestId("survey-bar").getByText("Oak walk").waitFor({ timeout: 20000 });

  const box = p.getByRole("textbox", { name: "Search the survey" });
  const calls = [];
  p.on("request", (r) => {
    if (r.url().endsWith("/ipc/search")) calls.push(Date.now());
  });
  await box.click();
  await box.fill("   ");
  await p.waitForTimeout(400);
  assert.equal(calls.length, 0);
  assert.equal(await p.getByText("No matches.").count(), 0);

  const typed = Date.now();
  await box.pressSequentially("oak", { delay: 40 });
  const count = p.getByTestId("search-count");
  await count.waitFor({ timeout: 5000 });
  assert.equal(calls.length, 1);
  assert.ok(calls[0] - typed >= 150 + 80, "the search waits for the last key");
  assert.equal(await count.textContent(), "3 hits");
  assert.match(await p.getByTestId("search-list").textContent(), /feature_points \(3\)/);
  await shot(p, "search-hits-900x600.png");

  await box.press("ArrowDown");
  await box.press("ArrowDown");
  await box.press("ArrowDown");
  const chosen = await p.locator(".search__hit.is-active").textContent();
  await box.press("Enter");
  assert.equal(await p.getByTestId("search-list").count(), 0);
  await p.waitForFunction(() => document.querySelector("[data-testid=dock]").textContent.match(/feature_points #\d+/));
  const selected = await p.getByTestId("dock").locator(".dock__selection").textContent();
  const n = /^name (\d)/.exec(chosen)[1];
  assert.equal(selected, `feature_points #${n}`);
  await p.waitForTimeout(600);
  assert.ok(await p.evaluate(() => window.__ostramereTestHost.map.getZoom()) >= 16);
  await shot(p, "search-picked-900x600.png");

  // The first point has a photo: a click opens its details with the thumbnail; the viewer shows the
  // file from "/photo"; Escape closes the viewer first, then the popup.
  await box.blur();
  await box.click();
  await p.getByRole("option").filter({ hasText: /^name 1/ }).click();
  await p.waitForTimeout(800);
  const pt = await mapPoint(p, await p.evaluate(() => window.__ostramereTestHost.map.getCenter().toArray()));
  await p.mouse.click(pt.x, pt.y);
  const popup = p.getByTestId("identify");
  await popup.waitFor({ timeout: 10000 });
  // The point lies on the track's first vertex: two features here, the point first.
  assert.match(await popup.textContent(), /2 features here/);
  await popup.locator("li[data-table=feature_points] button").click();
  const thumb = popup.locator(".identify-popup__media button").first();
  await thumb.waitFor({ timeout: 10000 });
  await thumb.click();
  const viewer = p.getByTestId("media-viewer");
  await viewer.waitFor();
  const img = viewer.locator("img.media-viewer__img");
  assert.match(await img.getAttribute("src"), /\/photo\/[^/]+\/photos\/feature_points-1\.jpg$/);
  await p.waitForFunction(() => document.querySelector("img.media-viewer__img")?.naturalWidth === 64);
  await shot(p, "search-media-viewer-900x600.png");
  await p.keyboard.press("Escape");
  assert.equal(await viewer.count(), 0);
  assert.equal(await popup.count(), 1);
  await p.keyboard.press("Escape");
  assert.equal(await popup.count(), 0);
  await p.context().close();
  assert.deepEqual(h.outside, []);
});

test("a picked search hit replaces the identify popup of the object before it", async () => {
  const p = await h.openPage(900, 600);
  const archive = join(h.work, "trees-popup.ketlo");
  await h.route("POST", "/__test/archive", { path: archive, title: "Oak walk", trees: true });
  await h.route("POST", "/__test/dialog", [archive]);
  await p.getByRole("button", { name: "Survey", exact: true }).click();
  await p.getByTestId("survey-bar").getByText("Oak walk").waitFor({ timeout: 20000 });
  const box = p.getByRole("textbox", { name: "Search the survey" });
  const pick = async (name) => {
    await box.click();
    await box.fill("oak");
    await p.getByRole("option").filter({ hasText: new RegExp(`^${name}`) }).click();
    await p.waitForFunction((n) => document.querySelector("[data-testid=dock] .dock__selection")?.textContent === `feature_points #${n}`,
      name.split(" ")[1]);
  };
  await pick("name 1");
  await p.waitForTimeout(800);
  const pt = await mapPoint(p, await p.evaluate(() => window.__ostramereTestHost.map.getCenter().toArray()));
  await p.mouse.click(pt.x, pt.y);
  const popup = p.getByTestId("identify");
  await popup.getByText("2 features here").waitFor({ timeout: 10000 });

  await pick("name 2");
  assert.equal(await popup.count(), 0);
  await shot(p, "search-pick-replaces-popup-900x600.png");
  await p.context().close();
});

for (const [width, height] of [[900, 600], [1600, 1000]]) {
  test(`at ${width}×${height}, the hit list draws over an identify popup open under it`, async () => {
    const p = await h.openPage(width, height);
    const archive = join(h.work, `trees-over-${width}.ketlo`);
    await h.route("POST", "/__test/archive", { path: archive, title: "Oak walk", trees: true });
    await h.route("POST", "/__test/dialog", [archive]);
    await p.getByRole("button", { name: "Survey", exact: true }).click();
    await p.getByTestId("survey-bar").getByText("Oak walk").waitFor({ timeout: 20000 });
    const box = p.getByRole("textbox", { name: "Search the survey" });
    await box.fill("oak");
    await p.getByRole("option").filter({ hasText: /^name 1/ }).click();
    const still = () => p.waitForFunction(() => {
      const m = window.__ostramereTestHost.map;
      return !m.isMoving() && m.areTilesLoaded();
    }, null, { timeout: 20000 });
    await still();

    // The picked point goes just under the search box, and a click there opens its popup.
    const under = await box.boundingBox();
    const canvasTop = await p.evaluate(() => window.__ostramereTestHost.map.getCanvas().getBoundingClientRect().top);
    const target = { x: under.x + 30, y: canvasTop + 40 };
    await p.evaluate(([x, y]) => {
      const m = window.__ostramereTestHost.map;
      const c = m.getCanvas().getBoundingClientRect();
      m.panBy([c.left + c.width / 2 - x, c.top + c.height / 2 - y], { animate: false });
    }, [target.x, target.y]);
    await still();
    await p.mouse.click(target.x, target.y);
    const popup = p.getByTestId("identify");
    await popup.getByText("2 features here").waitFor({ timeout: 10000 });

    await box.fill("oak");
    const list = p.getByTestId("search-list");
    await p.getByTestId("search-count").waitFor({ timeout: 5000 });
    assert.equal(await popup.count(), 1, "the popup stays open while the survey is searched");
    const over = await p.evaluate(() => {
      const a = document.querySelector("[data-testid=search-list]").getBoundingClientRect();
      const b = document.querySelector("[data-testid=identify]").getBoundingClientRect();
      const left = Math.max(a.left, b.left);
      const right = Math.min(a.right, b.right);
      const top = Math.max(a.top, b.top);
      const bottom = Math.min(a.bottom, b.bottom);
      if (right - left < 4 || bottom - top < 4) return null;
      const on = document.elementFromPoint((left + right) / 2, (top + bottom) / 2);
      return { list: !!on?.closest("[data-testid=search-list]"), popup: !!on?.closest("[data-testid=identify]") };
    });
    assert.ok(over, "the popup lies under the hit list");
    assert.deepEqual(over, { list: true, popup: false });
    await shot(p, `search-over-popup-${width}x${height}.png`);

    // What shows on top also takes the click: a hit picked there replaces the popup.
    await list.getByRole("option").filter({ hasText: /^name 2/ }).click();
    assert.equal(await popup.count(), 0);
    await p.context().close();
  });
}

// The bar's title and surveyor line push the search box right; the hit list
// under it stays in the window, with "Show all on map" whole.
const LONG_SURVEYOR = "Łucja Nowak, Jan Kowalski, Bartholomew Featherstonehaugh-Wrigglesworth, Anna Maria Szczepańska-Wiśniewska";
for (const [width, height, title, surveyor] of [
  [900, 600, "merged-north-and-south", "Łucja Nowak, Jan Kowalski"],
  [900, 600, "Riverside oak and ash inventory of the northern and southern banks, second visit", LONG_SURVEYOR],
  [1600, 1000, "merged-north-and-south", "Łucja Nowak, Jan Kowalski"],
  [1600, 1000, "Riverside oak and ash inventory of the northern and southern banks, second visit", LONG_SURVEYOR],
]) {
  const label = title.length > 30 ? "long" : "merged";
  test(`at ${width}×${height} with the ${label} title line, the hit list and its "Show all on map" lie inside the window`, async () => {
    const p = await h.openPage(width, height);
    const archive = join(h.work, `trees-edge-${label}-${width}.ketlo`);
    await h.route("POST", "/__test/archive", { path: archive, title, surveyor, trees: true });
    await h.route("POST", "/__test/dialog", [archive]);
    await p.getByRole("button", { name: "Survey", exact: true }).click();
    const bar = p.getByTestId("survey-bar");
    await bar.locator(".survey-bar__title").getByText(title).waitFor({ timeout: 20000 });
    const box = p.getByRole("textbox", { name: "Search the survey" });
    await box.fill("oak");
    await p.getByTestId("search-count").waitFor({ timeout: 5000 });

    const inside = async (what, locator) => {
      const r = await locator.boundingBox();
      assert.ok(r, `${what} shows`);
      assert.ok(r.x >= 0 && r.x + r.width <= width && r.y >= 0 && r.y + r.height <= height,
        `${what} at x ${r.x}…${r.x + r.width}, y ${r.y}…${r.y + r.height} lies inside ${width}×${height}`);
      return r;
    };
    const list = await inside("the hit list", p.getByTestId("search-list"));
    await inside("Show all on map", p.getByRole("button", { name: "Show all on map" }));
    const field = await inside("the search box", box);
    await inside("the Report button", bar.getByRole("button", { name: "Report" }));
    // The list still drops from the box: under it and covering it across.
    assert.ok(list.y >= field.y + field.height - 1 && list.x <= field.x && list.x + list.width >= field.x + field.width - 1,
      JSON.stringify({ list, field }));
    // What shows at the button's middle is the button (nothing cuts or covers it).
    const onTop = await p.evaluate(() => {
      const b = [...document.querySelectorAll("[data-testid=search-list] button")].find((e) => e.textContent === "Show all on map");
      const r = b.getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width - 2, r.top + r.height / 2) === b;
    });
    assert.ok(onTop, "the right end of \"Show all on map\" is seen");
    await shot(p, `search-edge-${label}-${width}x${height}.png`);
    await p.context().close();
  });
}
