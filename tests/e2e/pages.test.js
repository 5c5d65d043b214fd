// The Settings and About pages in a real browser at the smallest window,
// against the real back end's facts and commands.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { shot, useHarness } from "./harness.js";

const h = useHarness({ name: "pages" });

test("Settings: the default data folder, a picked one, the threads slider and the highlighter", async () => {
  const p = await h.openPage(900, 600);
  await p.getByRole("button", { name: "Settings" }).first().click();
  const page = p.getByTestId("settings-page");
  await page.waitFor();
  const folder = page.getByTestId("data-folder");
  await p.waitForFunction(() => document.querySelector("[data-testid=data-folder]").textContent.endsWith(" (default)"));

  await h.route("POST", "/__test/dialog", [[h.work]]);
  await page.getByRole("button", { name: "Choose…" }).click();
  await p.waitForFunction((w) => document.querySelector("[data-testid=data-folder]").textContent === w, h.work);
  // The back end took it: the tile cache now lives in the picked folder.
  await p.waitForFunction(async (w) => (await window.__ostramereTestHost.invoke("tile_cache_info")).path.startsWith(w), h.work);
  await page.getByRole("button", { name: "Default", exact: true }).first().click();
  await p.waitForFunction(() => document.querySelector("[data-testid=data-folder]").textContent.endsWith(" (default)"));
  void folder;

  const facts = await p.evaluate(() => window.__ostramereTestHost.invoke("app_info"));
  assert.equal(await page.getByTestId("threads-value").textContent(), `${facts.max_threads} of ${facts.max_threads}`);
  assert.match(await page.textContent(), new RegExp(`This machine has ${facts.cpu_threads} hardware thread`));

  await page.getByRole("button", { name: "#FF00C8" }).click();
  assert.equal(await page.getByRole("button", { name: "#FF00C8" }).getAttribute("class"), "swatch is-current");
  const stored = await p.evaluate(() => JSON.parse(localStorage.getItem("ostramere.settings")).highlightColor);
  assert.equal(stored, "#FF00C8");
  // The page scrolls inside itself, never the window.
  assert.deepEqual(await p.evaluate(() => [document.documentElement.scrollHeight, document.documentElement.scrollWidth]), [600, 900]);
  await shot(p, "pages-settings-900x600.png");
  await p.context().close();
});

test("Settings: the tile cache line follows a new data folder once the back end took it, also when that is slow", async () => {
  const p = await h.openPage(900, 600);
  await p.getByRole("button", { name: "Settings" }).first().click();
  const cache = p.getByTestId("settings-page").locator(".page__card", { hasText: "Tile cache" }).locator(".page__value");
  await cache.getByText(/ · /).waitFor();
  const before = await cache.textContent();
  // The back end takes its time over the new folder; a tile cache asked meanwhile still lives in the old one.
  await p.route("**/ipc/set_data_folder", async (route) => {
    await new Promise((r) => setTimeout(r, 800));
    await route.continue();
  });
  const cases = [join(h.work, "folder-a"), join(h.work, "folder-b")];
  for (const folder of cases) {
    mkdirSync(folder);
    await h.route("POST", "/__test/dialog", [folder]);
    await p.getByRole("button", { name: "Choose…" }).click();
    await p.waitForFunction((f) => document.querySelector("[data-testid=data-folder]").textContent === f, folder);
    await cache.getByText(`${folder}/.cache/tiles · `, { exact: false }).waitFor({ timeout: 5000 }).catch(async (e) => {
      throw new Error(`${e.message}\nthe line reads: ${await cache.textContent()}`);
    });
  }
  await p.getByRole("button", { name: "Default", exact: true }).first().click();
  await cache.getByText(before, { exact: true }).waitFor({ timeout: 5000 });
  await shot(p, "pages-tile-cache-900x600.png");
  await p.setViewportSize({ width: 1600, height: 1000 });
  await shot(p, "pages-tile-cache-1600x1000.png");
  await p.context().close();
});

test("About: the platform, GDAL ready, the symbol fonts, and the site button through the opener", async () => {
  const p = await h.openPage(900, 600);
  await p.getByRole("button", { name: "About" }).first().click();
  const page = p.getByTestId("about-page");
  await page.waitFor();
  await p.waitForFunction(() => document.querySelector("[data-testid=about-page]").textContent.includes("Platform: linux."));
  const text = await page.textContent();
  assert.match(text, /GDAL\s*ready/);
  assert.match(text, /WebviewWebKitGTK|Webview[^·]+· WebKitGTK/);
  for (const font of ["GIS symbols", "Material Symbols", "Font Awesome Free, solid", "Font Awesome Free, regular", "Phosphor"]) {
    assert.ok(text.includes(font), font);
  }
  assert.match(text, /MapLibre GL JS\d+\.\d+\.\d+ · the map renderer/);
  const before = await h.route("GET", "/__test/opened");
  const url = p.url();
  await page.getByRole("button", { name: "Visit the web site" }).click();
  const opened = await h.openedWhen((o) => o.length > before.length);
  assert.equal(opened.length, before.length + 1);
  assert.equal(p.url(), url);
  await shot(p, "pages-about-900x600.png");
  await p.context().close();
  assert.deepEqual(h.outside, []);
});
