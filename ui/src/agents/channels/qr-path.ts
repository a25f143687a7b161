// The pairing QR code as SVG drawing data: error correction M, a margin of one module.
import { create } from 'qrcode';

export interface QrDrawing {
  /** Modules across, margin included. */
  extent: number;
  /** One unit square per dark module. */
  path: string;
}

export function qrDrawing(code: string): QrDrawing {
  const { modules } = create(code, { errorCorrectionLevel: 'M' });
  const squares: string[] = [];
  for (let row = 0; row < modules.size; row += 1) {
    for (let column = 0; column < modules.size; column += 1) {
      if (modules.data[row * modules.size + column]) {
        squares.push(`M${column + 1} ${row + 1}h1v1h-1z`);
      }
    }
  }
  return { extent: modules.size + 2, path: squares.join('') };
}
