import { useState } from "react";
import type { SetupState } from "../types";
import { send, setupCommands } from "../commands";
import { SplashLayout } from "../ui/layouts";
import { Checkbox, DangerButton, SecondaryButton } from "../ui/controls";
import { photos } from "../ui/photos";
import { tones } from "../ui/tokens";

export function UninstallScreen({ state, onCancel }: { state: SetupState; onCancel: () => void }) {
  const [keepData, setKeepData] = useState(true);
  const footer = (
    <>
      <span className="whitespace-nowrap text-[11.5px] text-[#737373]">Kaldırma ~10 sn sürer</span>
      <div className="flex-1" />
      <SecondaryButton disabled={state.busy} onClick={onCancel}>
        Vazgeç
      </SecondaryButton>
      <DangerButton disabled={state.busy} onClick={() => send(setupCommands.uninstall(keepData))}>
        {state.busy ? (
          <>
            <span
              data-testid="spinner"
              aria-hidden
              className="h-[14px] w-[14px] rounded-full border-2 border-[#1a0505]/30 border-t-[#1a0505]"
              style={{ animation: "kv-spin 1s linear infinite" }}
            />
            Kaldırılıyor…
          </>
        ) : (
          "Kaldır"
        )}
      </DangerButton>
    </>
  );
  return (
    <SplashLayout splash={photos.uninstall} splashOpacity={0.45} light={tones.red} footer={footer}>
      <div className="absolute left-[48px] top-[80px] flex w-[784px] flex-col gap-[14px]">
        <h1 className="m-0 whitespace-nowrap text-[24px] font-extrabold leading-normal text-white">Korvalix kaldırılsın mı?</h1>
        <p className="m-0 w-[700px] text-[13px] leading-[19px] text-[#a3a3a3]">
          Hesabın, VQP bakiyen ve görevlerin silinmez; istediğin zaman tekrar kurup kaldığın yerden devam edebilirsin.
        </p>
        <div className="w-full rounded-[12px] border border-white/8 bg-white/3 p-[16px]">
          <Checkbox
            checked={keepData}
            onChange={setKeepData}
            label="Ayarlarımı ve yerel maç arşivimi sakla"
            description="Tekrar kurarsan aynen geri gelir"
          />
        </div>
        <p className="m-0 w-[700px] text-[12.5px] font-semibold text-[#d4d4d4]">
          Her durumda silinir: uygulama dosyaları, kısayollar ve kayıtlı oturumun (bu bilgisayarda yeniden giriş yapman gerekir).
        </p>
      </div>
    </SplashLayout>
  );
}
