// A small stand-in for the setup page: shows the published screen and offers the actions the
// shell's own tests need. It talks to the native side only through window.korvalixHost.
const host = window.korvalixHost;
const root = document.getElementById("root");
root.innerHTML = `
  <div id="card">
    <div id="bar" data-drag-region><span data-drag-region>Korvalix Kurulum</span>
      <button id="minimize" type="button">_</button>
      <button id="close" type="button">×</button></div>
    <main>
      <p>Ekran: <b id="screen">yükleniyor</b> <span id="busy"></span></p>
      <p id="detail"></p>
      <button id="install" type="button">Kur</button>
      <button id="choose" type="button">Klasör seç</button>
      <button id="unknown" type="button">Bilinmeyen komut</button>
      <p id="answer"></p>
    </main>
  </div>`;

let state = null;
function show(s) {
  if (!s) return;
  state = s;
  document.getElementById("screen").textContent = s.screen;
  document.getElementById("busy").textContent = s.busy ? "(çalışıyor)" : "";
  document.getElementById("detail").textContent = s.manifestVersion ? `sürüm ${s.manifestVersion}` : "";
  document.body.dataset.screen = s.screen;
}

host.listen("setup://state", show);
host.invoke("setup_state", {}).then(show);

document.getElementById("install").onclick = () => {
  const options = state ? state.options : null;
  host.invoke("setup_install", { options, quick: true });
};
document.getElementById("choose").onclick = () => {
  host.invoke("setup_choose_folder", { current: state ? state.options.location : null }).then(
    (r) => (document.getElementById("answer").textContent = JSON.stringify(r)),
  );
};
document.getElementById("unknown").onclick = () => {
  host.invoke("no_such_command", {}).then(
    () => (document.getElementById("answer").textContent = "kabul edildi"),
    (e) => (document.getElementById("answer").textContent = "reddedildi: " + e),
  );
};
document.getElementById("minimize").onclick = () => host.minimize();
document.getElementById("close").onclick = () => host.invoke("setup_exit", {});
