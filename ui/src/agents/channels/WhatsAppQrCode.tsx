// The QR code a pending WhatsApp connection shows until the phone has scanned it.
import { useMemo } from 'react';
import { qrDrawing } from './qr-path';

export function WhatsAppQrCode(props: { code: string; size: number }) {
  const drawing = useMemo(() => qrDrawing(props.code), [props.code]);
  return (
    <svg
      className="whatsapp-qr"
      role="img"
      aria-label="WhatsApp pairing QR code"
      width={props.size}
      height={props.size}
      viewBox={`0 0 ${drawing.extent} ${drawing.extent}`}
      shapeRendering="crispEdges"
    >
      <rect width={drawing.extent} height={drawing.extent} fill="#fff" />
      <path d={drawing.path} fill="#000" />
    </svg>
  );
}
