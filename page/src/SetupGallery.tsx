import { tones } from "./ui/tokens";
import { PrimaryButton, SecondaryButton, DangerButton, Pill } from "./ui/controls";

// A design preview of the shared building blocks, kept beside the page for designers.
export default function SetupGallery() {
  return (
    <div className="flex flex-col gap-4 p-6">
      <div className="flex gap-2">
        {Object.entries(tones).map(([name, color]) => (
          <span key={name} className="h-8 w-8 rounded" style={{ background: color }} title={name} />
        ))}
      </div>
      <div className="flex gap-2">
        <PrimaryButton>Birincil</PrimaryButton>
        <PrimaryButton size="lg">Büyük</PrimaryButton>
        <SecondaryButton>İkincil</SecondaryButton>
        <DangerButton>Tehlike</DangerButton>
        <Pill className="px-[9px] py-[3px] text-[10px]">ETİKET</Pill>
      </div>
    </div>
  );
}
