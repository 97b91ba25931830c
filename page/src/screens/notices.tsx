import { useEffect, useState } from "react";
import type { Mode, SetupState } from "../types";
import { send, setupCommands } from "../commands";
import { formatApproxMegabytes, formatFreeSpace, formatMegabytes, percentText, secondsUntil } from "../lib/format";
import { withLocativeSuffix } from "../lib/turkish";
import { NoticeIcon, NoticeLayout } from "../ui/layouts";
import { InfoChip } from "../ui/controls";
import { photos } from "../ui/photos";
import { icon } from "../ui/icons";
import { asWritten } from "../ui/tokens";

export const websiteHost: string = __WEBSITE_HOST__;

export const appRunningAction: Record<Mode, string> = {
  install: "Kurulumu tamamlamak",
  update: "Güncellemeyi tamamlamak",
  repair: "Onarımı tamamlamak",
  uninstall: "Kaldırmak",
};

const Host = () => <span className={asWritten}>{websiteHost}</span>;

const chipIcon = (name: Parameters<typeof icon>[0], color = "#A3A3A3") => (
  <img src={icon(name, color, 13)} alt="" width={13} height={13} draggable={false} />
);

export function NetworkScreen({ state }: { state: SetupState }) {
  const [clock, setClock] = useState(() => ({ now: Date.now(), target: state.retryAtMs }));
  useEffect(() => {
    const timer = setInterval(() => setClock((c) => ({ ...c, now: Date.now() })), 250);
    return () => clearInterval(timer);
  }, []);
  // A new retry time (the job failed again) is counted from the moment it arrives: counted from the
  // last tick, up to 250 ms before the failure, it would read one second more than the job waits.
  let now = clock.now;
  if (clock.target !== state.retryAtMs) {
    now = Date.now();
    setClock({ now, target: state.retryAtMs });
  }
  const left = state.retryAtMs != null ? secondsUntil(state.retryAtMs, now) : 0;
  // The seconds and their unit never part at a line end.
  const countdown =
    state.busy || left === 0 ? (
      "şimdi yeniden deneniyor."
    ) : (
      <>
        <span className="whitespace-nowrap">{left} sn</span> içinde tekrar.
      </>
    );
  const p = state.progress;
  const body = (
    <>
      {p ? "İndirme kaldığı yerden devam edecek." : "Korvalix sunucusuna ulaşılamadı."} Bağlantı gelince otomatik denenir ·{" "}
      {countdown}
    </>
  );
  let panel = null;
  if (p && p.total != null && p.total !== 0) {
    const fraction = Math.min(1, p.downloaded / p.total);
    panel = (
      <div data-testid="paused-panel" className="flex w-[420px] flex-col gap-[8px]">
        <div className="flex justify-between whitespace-nowrap text-[11.5px]">
          <span className="text-[#a3a3a3]">
            İndirilen: {formatMegabytes(p.downloaded).replace(/ MB$/, "")} / {formatMegabytes(p.total)}
          </span>
          <span className="font-semibold text-[#f59e0b]">{withLocativeSuffix(percentText(fraction))} durdu</span>
        </div>
        <div className="h-[5px] w-[420px] overflow-hidden rounded-[2.5px] bg-white/10">
          <div className="h-full bg-[#f59e0b]" style={{ width: fraction * 420 }} />
        </div>
      </div>
    );
  }
  return (
    <NoticeLayout
      splash={photos.installing}
      top={161}
      tone="amber"
      icon={<NoticeIcon src={icon("globe", "#F59E0B", 22.4)} width={22.4} height={22.4} />}
      title="İnternet bağlantısı koptu"
      body={body}
      secondary={{ label: "Kurulumu iptal et", onClick: () => send(setupCommands.cancel()) }}
      primary={{ label: "Şimdi dene", onClick: () => send(setupCommands.retry()), disabled: state.busy }}
    >
      {panel}
    </NoticeLayout>
  );
}

export function DiskScreen({ state, onChangeLocation }: { state: SetupState; onChangeLocation: () => void }) {
  const d = state.disk;
  return (
    <NoticeLayout
      splash={photos.options}
      top={167}
      tone="red"
      icon={<NoticeIcon src={icon("driveDownload", "#F87171", 20.16)} width={20.16} height={20.16} />}
      title="Yeterli disk alanı yok"
      body={
        d
          ? `Kurulum için ${formatApproxMegabytes(d.neededBytes)} gerekiyor. Yer aç ya da başka bir sürücü seç.`
          : "Yer aç ya da başka bir sürücü seç."
      }
      secondary={{ label: "Tekrar denetle", onClick: () => send(setupCommands.retry()), disabled: state.busy }}
      primary={{ label: "Konumu değiştir", onClick: onChangeLocation, disabled: state.busy }}
    >
      {d ? (
        <InfoChip icon={chipIcon("pin")}>
          {d.drive} · {formatFreeSpace(d.freeBytes)} · {formatApproxMegabytes(d.neededBytes).replace("~", "")} gerekli
        </InfoChip>
      ) : null}
    </NoticeLayout>
  );
}

export function AppRunningScreen({ state }: { state: SetupState }) {
  return (
    <NoticeLayout
      splash={photos.notice}
      tone="lavender"
      icon={<NoticeIcon src={icon("info", "#B5BAFF", 26.88)} width={26.88} height={26.88} />}
      title="Korvalix şu anda açık"
      body={`${appRunningAction[state.mode]} için uygulamanın kapanması gerekiyor. Maçtaysan maç bitince devam edebilirsin.`}
      secondary={{ label: "Vazgeç", onClick: () => send(setupCommands.exit()) }}
      primary={{ label: "Kapat ve devam et", onClick: () => send(setupCommands.closeAppAndContinue()), disabled: state.busy }}
    >
      <InfoChip>Korvalix çalışıyor</InfoChip>
    </NoticeLayout>
  );
}

export function SignatureScreen({ state }: { state: SetupState }) {
  return (
    <NoticeLayout
      splash={photos.options}
      top={167}
      tone="red"
      icon={<NoticeIcon src={icon("shield", "#F87171", 17.92, 20.16)} width={17.92} height={20.16} />}
      title="İndirilen dosya doğrulanamadı"
      body={
        <>
          Dosya bozuk ya da değiştirilmiş olabilir; güvenliğin için silindi ve hiçbir şey kurulmadı. Yine olursa kurulum
          programını <Host />’dan yeniden indir.
        </>
      }
      secondary={{ label: "Kurulumu iptal et", onClick: () => send(setupCommands.cancel()) }}
      primary={{ label: "Yeniden indir", onClick: () => send(setupCommands.retry()), disabled: state.busy }}
    >
      <InfoChip icon={chipIcon("padlock")}>Dijital imza eşleşmedi</InfoChip>
    </NoticeLayout>
  );
}

export function StoreInstalledScreen({ state }: { state: SetupState }) {
  return (
    <NoticeLayout
      splash={photos.notice}
      tone="amber"
      icon={<NoticeIcon src={icon("window", "#B5BAFF", 22.4, 17.92)} width={22.4} height={17.92} />}
      title="Eski Store sürümü kaldırılamadı"
      body="Yeni sürümü kurmadan önce Microsoft Store’dan kurulan Korvalix’ı kaldırmamız gerekiyor. Ayarlar › Uygulamalar’dan kaldırıp tekrar dene."
      secondary={{ label: "Ayarlar’ı aç", onClick: () => send(setupCommands.openAppsSettings()) }}
      primary={{ label: "Tekrar dene", onClick: () => send(setupCommands.retry()), disabled: state.busy }}
    >
      <InfoChip>Microsoft Store sürümü</InfoChip>
    </NoticeLayout>
  );
}

export function FailedScreen({ state }: { state: SetupState }) {
  const uninstall = state.mode === "uninstall";
  return (
    <NoticeLayout
      splash={photos.options}
      top={167}
      tone="red"
      icon={<span className="text-[26px] font-extrabold leading-[26px] text-[#F87171]">!</span>}
      title={uninstall ? "Kaldırma tamamlanamadı" : "Kurulum tamamlanamadı"}
      body={
        uninstall
          ? "Korvalix kaldırılırken bir sorun oldu. Tekrar dene; sorun sürerse Korvalix’ı Windows Ayarlar › Uygulamalar’dan kaldır."
          : (
            <>
              Korvalix yerleştirilirken bir sorun oldu. Tekrar dene; sorun sürerse kurulum programını <Host />’dan yeniden indir.
            </>
          )
      }
      secondary={
        uninstall
          ? { label: "Vazgeç", onClick: () => send(setupCommands.exit()) }
          : { label: "Kurulumu iptal et", onClick: () => send(setupCommands.cancel()) }
      }
      primary={{ label: "Tekrar dene", onClick: () => send(setupCommands.retry()), disabled: state.busy }}
    />
  );
}

export function NewerInstalledScreen({ state }: { state: SetupState }) {
  const installed = state.installed?.version ?? "";
  const offered = state.manifestVersion ?? "";
  return (
    <NoticeLayout
      splash={photos.notice}
      tone="lavender"
      icon={<NoticeIcon src={icon("info", "#B5BAFF", 26.88)} width={26.88} height={26.88} />}
      title="Daha yeni bir sürüm zaten kurulu"
      body={
        <>
          Bu bilgisayarda <span className={asWritten}>v{installed}</span> kurulu, bu kurulum{" "}
          <span className={asWritten}>v{offered}</span> getiriyor. Eski sürüme dönülmez; Korvalix’ı olduğu gibi açabilirsin.
        </>
      }
      secondary={{ label: "Kapat", onClick: () => send(setupCommands.exit()) }}
      primary={{ label: "Korvalix’ı aç", onClick: () => send(setupCommands.launchApp()) }}
    >
      <InfoChip>
        Kurulu: <span className={asWritten}>v{installed}</span> · Bu paket: <span className={asWritten}>v{offered}</span>
      </InfoChip>
    </NoticeLayout>
  );
}
