// The public map services the page reaches by itself (the first-start
// basemap is online), answered inside the browser so no test reaches them.

export const STYLE_BASE = "https://tiles.openfreemap.org/";
export const OSM_BASE = "https://tile.openstreetmap.org/";

// A 1×1 opaque PNG.
export const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

/** A style document with one raster source whose attribution carries markup. */
export function fixtureStyle(name) {
  return {
    version: 8,
    name,
    sources: {
      land: { type: "raster", tiles: [`${STYLE_BASE}fixture/{z}/{x}/{y}.png`], tileSize: 256, attribution: "<b>x</b>" },
    },
    glyphs: `${STYLE_BASE}fonts/{fontstack}/{range}.pbf`,
    layers: [
      { id: "paper", type: "background", paint: { "background-color": "#f4efe4", "background-opacity": 0.9 } },
      { id: "land", type: "raster", source: "land" },
    ],
  };
}

/**
 * Routes both services on a browser context. `styleStatus` may answer a
 * style with an error code. Returns the list of routed addresses.
 */
export async function routePublicServices(context, { styleStatus = {} } = {}) {
  const seen = [];
  await context.route(`${STYLE_BASE}**`, (route) => {
    const url = route.request().url();
    seen.push(url);
    const m = /\/styles\/([a-z0-9-]+)$/.exec(url);
    if (m) {
      const status = styleStatus[m[1]] ?? 200;
      if (status !== 200) return route.fulfill({ status, contentType: "text/plain", body: "no" });
      return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(fixtureStyle(m[1])) });
    }
    if (url.endsWith(".png")) return route.fulfill({ status: 200, contentType: "image/png", body: PNG });
    return route.fulfill({ status: 404, body: "" });
  });
  await context.route(`${OSM_BASE}**`, (route) => {
    seen.push(route.request().url());
    return route.fulfill({ status: 200, contentType: "image/png", body: PNG });
  });
  return seen;
}

/** True for addresses the routes above answer. */
export const isRoutedPublic = (url) => url.startsWith(STYLE_BASE) || url.startsWith(OSM_BASE);
