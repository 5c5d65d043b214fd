// The page's one live connection to the back end, set up once when the module
// loads. Screens import from here (through the index); tests build their own
// pieces over a fake transport instead.

import { makeApis } from "./api";
import { EventHub, installNativeEvents, serverSentEvents } from "./events";
import { eventStreamUrl, readHostMarker } from "./host";
import { makeShell, type ShellService } from "./shell";
import { createTransport, type Transport } from "./transport";
import { makeUrls, schemeBase, type UrlBuilders } from "./urls";

const hasDocument = typeof document !== "undefined";
const marker = hasDocument ? readHostMarker(document) : null;

function eventHub(): EventHub {
  if (marker !== null) {
    // Opened now, not on first subscribe, so no early event of a job is missed.
    const stream = new EventSource(eventStreamUrl(marker.token));
    return new EventHub(serverSentEvents(stream));
  }
  const hub = new EventHub();
  if (typeof window !== "undefined") installNativeEvents(window, hub);
  return hub;
}

const transport: Transport = createTransport({
  fetch: (url, init) => fetch(url, init),
  events: eventHub(),
  token: marker?.token ?? null,
});

const urls: UrlBuilders = makeUrls(
  schemeBase(typeof navigator !== "undefined" ? navigator.userAgent : "", marker?.schemeBase),
);

const shell: ShellService = makeShell(transport);

/** The client's root record. */
export const platform = {
  transport,
  shell,
  urls: { base: urls.base },
} as const;

/** True when the page runs in the test host rather than the desktop window. */
export const isTestHost = marker !== null;

export const invoke = transport.invoke;
export const subscribe = transport.subscribe;
export const { reveal, openExternal } = shell;

export const {
  tilesetTileUrl,
  rasterTileUrl,
  vectorLayerTileUrl,
  surveyLayerTileUrl,
  mediaUrl,
  webLayerTileUrl,
} = urls;

export const {
  systemApi,
  convertApi,
  mapLayersApi,
  webLayersApi,
  downloadsApi,
  dialogs,
  surveysApi,
  mergeApi,
  bundlesApi,
} = makeApis(transport);
