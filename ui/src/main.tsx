import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
// Loaded before anything renders: it installs the back end's event entry point.
import { invoke, isTestHost, subscribe, surveyLayerTileUrl } from "./backend";
import { App } from "./App";

// The browser tests drive the client itself through the test host; the
// desktop window never exposes it.
if (isTestHost) Object.assign(window, { __ostramereTestHost: { invoke, subscribe, surveyLayerTileUrl } });

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
