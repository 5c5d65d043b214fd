import { useEffect, useState } from "react";
import { WINDOW_TITLE } from "./app/context";
import { errorText, systemApi, type AppInfo } from "./backend";

type Facts = { state: "waiting" } | { state: "ok"; info: AppInfo } | { state: "failed"; text: string };

export function App() {
  const [facts, setFacts] = useState<Facts>({ state: "waiting" });

  useEffect(() => {
    let live = true;
    systemApi.appInfo().then(
      (info) => live && setFacts({ state: "ok", info }),
      (err: unknown) => live && setFacts({ state: "failed", text: errorText(err) }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main style={{ fontFamily: "system-ui, sans-serif", padding: "2rem", color: "#04424E" }}>
      <h1>{WINDOW_TITLE}</h1>
      {facts.state === "waiting" && <p id="app-info">Asking the back end…</p>}
      {facts.state === "ok" && (
        <p id="app-info" data-state="ok">
          {JSON.stringify(facts.info)}
        </p>
      )}
      {facts.state === "failed" && (
        <p id="app-info" data-state="failed" role="alert">
          {facts.text}
        </p>
      )}
    </main>
  );
}
