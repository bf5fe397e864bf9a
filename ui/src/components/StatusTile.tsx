interface StatusTileProps {
  label: string;
  value: string;
  detail: string;
}

export function StatusTile({ label, value, detail }: StatusTileProps) {
  return (
    <div class="status-tile">
      <span class="status-tile-label">{label}</span>
      <strong class="status-tile-value">{value}</strong>
      <small class="status-tile-detail" title={detail}>
        {detail}
      </small>
    </div>
  );
}
