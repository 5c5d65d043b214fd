// Stands in for the front end in builds without it: asks the back end for
// its facts once, as the real page does at start, and shows the answer.
const line = document.getElementById("app-info");
fetch("/ipc/app_info", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" })
  .then(async (reply) => {
    const text = await reply.text();
    line.dataset.state = reply.status === 200 ? "ok" : "failed";
    line.textContent = text;
  })
  .catch((err) => {
    line.dataset.state = "failed";
    line.textContent = String(err);
  });
