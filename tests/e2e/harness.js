// Shared set-up of the browser tests: the test host, its test routes, and
// pages of the real front end at a given window size.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { after, before } from "node:test";
import { chromium } from "playwright-core";
import { isRoutedPublic, routePublicServices } from "./public-services.js";

export const buildDir = resolve(process.env.OSTRAMERE_BUILD_DIR ?? join(import.meta.dirname, "../../build"));
const browserPath = process.env.OSTRAMERE_CHROMIUM ?? "/usr/bin/chromium";
export const shots = join(buildDir, "test-artifacts/screenshots");

/**
 * Starts the test host; its first line tells where it listens and its token.
 * `env` adds to the inherited environment.
 */
export async function startTestHost({ env } = {}) {
  const host = spawn(join(buildDir, "ostramere-test-host"), [], {
    stdio: ["ignore", "pipe", "inherit"],
    env: env && { ...process.env, ...env },
  });
  const info = await new Promise((done, failed) => {
    const timer = setTimeout(() => failed(new Error("the test host did not start")), 20000);
    host.on("error", failed);
    host.on("exit", (code) => failed(new Error(`the test host ended with ${code}`)));
    createInterface({ input: host.stdout }).once("line", (line) => {
      clearTimeout(timer);
      done(JSON.parse(line));
    });
  });
  return { host, info };
}

/** Calls one of the test host's own routes; anything but 200 fails the test. */
export async function hostRoute(info, method, path, body) {
  const reply = await fetch(info.url + path, {
    method,
    headers: { "x-ostramere-token": info.token, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(reply.status, 200, `${path} answered ${reply.status}: ${await reply.clone().text()}`);
  return reply.json();
}

/**
 * Starts the test host and a browser. `openPage` options, given here for
 * every page or to one call: `permissions` granted to the host's origin,
 * `routes` for the public services, `routed(url)` for more addresses the test
 * answers itself, `prepare(context, page)` run before the page loads, and
 * `outside`, the list that collects requests to any other host (by default
 * the harness's own).
 */
export async function startHarness({ env, ...pageDefaults } = {}) {
  mkdirSync(shots, { recursive: true });
  const { host, info } = await startTestHost({ env });
  const browser = await chromium.launch({ executablePath: browserPath, headless: true, args: ["--enable-unsafe-swiftshader"] });
  const outside = [];

  const route = (method, path, body) => hostRoute(info, method, path, body);

  /**
   * The opener's records once `until(records)` holds, or as they are after
   * ten seconds, for the test's own assertion to report: a click that asks
   * for the opener returns before the opener has been called.
   */
  async function openedWhen(until) {
    const deadline = Date.now() + 10000;
    for (;;) {
      const opened = await route("GET", "/__test/opened");
      if (until(opened) || Date.now() > deadline) return opened;
      await new Promise((done) => setTimeout(done, 50));
    }
  }

  async function openPage(width, height, pageOptions = {}) {
    const { permissions, routes, routed, prepare, outside: seen = outside } = { ...pageDefaults, ...pageOptions };
    const context = await browser.newContext({ viewport: { width, height } });
    if (permissions) await context.grantPermissions(permissions, { origin: info.url });
    await routePublicServices(context, routes);
    const p = await context.newPage();
    p.on("pageerror", (err) => console.error("page error:", err));
    p.on("request", (r) => {
      const u = new URL(r.url());
      if (isRoutedPublic(r.url()) || routed?.(u)) return;
      if (!["127.0.0.1", "localhost"].includes(u.hostname) && !["data:", "blob:"].includes(u.protocol)) seen.push(r.url());
    });
    await prepare?.(context, p);
    await p.goto(info.url + "/index.html");
    await p.getByRole("menubar").waitFor({ timeout: 20000 });
    await p.waitForFunction(() => window.__ostramereTestHost?.map?.loaded(), null, { timeout: 30000 });
    return p;
  }

  /** Opens the raster at `path` through the Raster button and waits until it shows. */
  async function openRaster(p, path) {
    await route("POST", "/__test/dialog", [[path]]);
    await p.getByRole("button", { name: "Raster", exact: true }).click();
    await p.waitForFunction(() => document.querySelector("[data-testid=status-line]").textContent.includes("Rasters: 1 (1 shown)"));
  }

  async function stop() {
    await browser.close();
    host.removeAllListeners("exit");
    host.kill("SIGKILL");
  }

  return { info, route, openedWhen, openPage, openRaster, stop, outside, browser };
}

/**
 * Registers the file's `before` and `after`: a work folder
 * "ostramere-<name>-…" and startHarness(options) before the tests, both ended
 * after them. Answers the handle, whose fields (`work` and startHarness's)
 * are filled in `before`. `hostEnv(work)` adds to the test host's environment.
 * The file's own set-up goes in `setup`, run next in the same hook: hooks
 * registered at the top of a file may run at the same time.
 */
export function useHarness({ name, hostEnv, ...options }, setup) {
  const h = {};
  before(async () => {
    h.work = mkdtempSync(join(tmpdir(), `ostramere-${name}-`));
    Object.assign(h, await startHarness({ ...options, env: hostEnv?.(h.work) }));
    await setup?.();
  });
  after(async () => {
    await h.stop?.();
    if (h.work) rmSync(h.work, { recursive: true, force: true });
  });
  return h;
}

export const shot = (p, name) => p.screenshot({ path: join(shots, name) });

/** Page coordinates of a map position. */
export function mapPoint(p, lonLat) {
  return p.evaluate((ll) => {
    const m = window.__ostramereTestHost.map;
    const pt = m.project(ll);
    const box = m.getCanvas().getBoundingClientRect();
    return { x: box.left + pt.x, y: box.top + pt.y };
  }, lonLat);
}

/** The map position, as [lon, lat], at a fraction of the map canvas. */
export function canvasLonLat(p, fx, fy) {
  return p.evaluate(([x, y]) => {
    const m = window.__ostramereTestHost.map;
    const c = m.getCanvas();
    return m.unproject([c.clientWidth * x, c.clientHeight * y]).toArray();
  }, [fx, fy]);
}

/** Page coordinates of a fraction of the map canvas. */
export function canvasPoint(p, fx, fy) {
  return p.evaluate(([x, y]) => {
    const box = window.__ostramereTestHost.map.getCanvas().getBoundingClientRect();
    return { x: box.left + box.width * x, y: box.top + box.height * y };
  }, [fx, fy]);
}
