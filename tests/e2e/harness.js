// Shared set-up of the browser tests: the test host, its test routes, and
// pages of the real front end at a given window size.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";
import { isRoutedPublic, routePublicServices } from "./public-services.js";

export const buildDir = resolve(process.env.OSTRAMERE_BUILD_DIR ?? join(import.meta.dirname, "../../build"));
const browserPath = process.env.OSTRAMERE_CHROMIUM ?? "/usr/bin/chromium";
export const shots = join(buildDir, "test-artifacts/screenshots");

/** Starts the test host; its first line tells where it listens and its token. */
export async function startTestHost() {
  const host = spawn(join(buildDir, "ostramere-test-host"), [], { stdio: ["ignore", "pipe", "inherit"] });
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

export async function startHarness() {
  mkdirSync(shots, { recursive: true });
  const { host, info } = await startTestHost();
  const browser = await chromium.launch({ executablePath: browserPath, headless: true, args: ["--enable-unsafe-swiftshader"] });
  const outside = [];

  const route = (method, path, body) => hostRoute(info, method, path, body);

  async function openPage(width, height) {
    const context = await browser.newContext({ viewport: { width, height } });
    await routePublicServices(context);
    const p = await context.newPage();
    p.on("pageerror", (err) => console.error("page error:", err));
    p.on("request", (r) => {
      const u = new URL(r.url());
      if (isRoutedPublic(r.url())) return;
      if (!["127.0.0.1", "localhost"].includes(u.hostname) && !["data:", "blob:"].includes(u.protocol)) outside.push(r.url());
    });
    await p.goto(info.url + "/index.html");
    await p.getByRole("menubar").waitFor({ timeout: 20000 });
    await p.waitForFunction(() => window.__ostramereTestHost?.map?.loaded(), null, { timeout: 30000 });
    return p;
  }

  async function stop() {
    await browser.close();
    host.removeAllListeners("exit");
    host.kill("SIGKILL");
  }

  return { info, route, openPage, stop, outside };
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

/** Page coordinates of a fraction of the map canvas. */
export function canvasPoint(p, fx, fy) {
  return p.evaluate(([x, y]) => {
    const box = window.__ostramereTestHost.map.getCanvas().getBoundingClientRect();
    return { x: box.left + box.width * x, y: box.top + box.height * y };
  }, [fx, fy]);
}
