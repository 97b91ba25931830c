import type { OverlayWidgetId } from "../widgets/registry";

export interface SlideWidget {
  id: OverlayWidgetId;
  zoom: number;
  left: number;
  top: number;
}

export interface CarouselSlide {
  title: string;
  body: string;
  // Widgets, or the post-match panel, placed in the 340 × 230 frame.
  preview: { kind: "widgets"; widgets: SlideWidget[] } | { kind: "postMatch"; zoom: number; left: number; top: number };
}

export const carouselSlides: CarouselSlide[] = [
  {
    title: "Görevlerin kendiliğinden ilerler",
    body: "Maç biter bitmez görev ilerlemen overlay’de görünür; görevi tamamlayınca VQP kazanırsın.",
    preview: {
      kind: "widgets",
      widgets: [
        { id: "activeQuests", zoom: 0.72, left: 17, top: 34.72 },
        { id: "questComplete", zoom: 0.58, left: 127.8, top: 168.44 },
      ],
    },
  },
  {
    title: "Oyun içi overlay’ler",
    body: "Altın farkı ve hedef zamanlayıcıları maç sırasında ekranında; yalnız oyunda gördüğün bilgiden.",
    preview: {
      kind: "widgets",
      widgets: [
        { id: "goldDiff", zoom: 0.72, left: 17, top: 30 },
        { id: "objectivePills", zoom: 0.62, left: 144, top: 178 },
      ],
    },
  },
  {
    title: "Eşya ve yetenek önerileri",
    body: "Sıradaki eşyan ve yetenek sıran maçın gidişine göre köşede belirir.",
    preview: {
      kind: "widgets",
      widgets: [
        { id: "itemSuggestions", zoom: 0.58, left: 17, top: 28 },
        { id: "skillSuggestion", zoom: 0.62, left: 140, top: 160 },
      ],
    },
  },
  {
    title: "Maç sonu paneli",
    body: "Maç biter bitmez League istemcisinin yanında maç özetin ve görev ilerlemen açılır.",
    preview: { kind: "postMatch", zoom: 0.42, left: 94, top: 14 },
  },
];

export const SLIDE_MS = 5000;
export const FADE_MS = 400;

export function nextSlide(index: number, count: number = carouselSlides.length): number {
  return (index + 1) % count;
}
