// The tick drawn as a path: no font the page embeds has a check mark, and a fallback font's is thin
// and greyed by its anti-aliasing. `size` is the font size the mark stands for (an extra-bold ✓);
// it takes the text colour of the place it is drawn in.
export function CheckMark({ size }: { size: number }) {
  return (
    <svg data-testid="check-mark" width={size} height={size} viewBox="0 0 11 11" fill="none">
      <path d="M2 5.8 4.4 8.2 9 3" stroke="currentColor" strokeWidth={2.2} strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
