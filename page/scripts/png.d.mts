export function decodePng(png: Buffer | string): { width: number; height: number; rgb: Uint8Array };
