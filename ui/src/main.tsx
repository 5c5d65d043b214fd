import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
// Loaded before anything renders: it installs the back end's event entry point.
import "./backend";
import { App } from "./App";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
