// The question before a route or connection is deleted: Cancel keeps it.
export function DeleteConfirm(props: {
  title: string;
  text: string;
  confirmLabel: string;
  onCancel(): void;
  onConfirm(): void;
}) {
  return (
    <div className="remote-routes__confirm" role="alertdialog" aria-label={props.title}>
      <h3>{props.title}</h3>
      <p>{props.text}</p>
      <button type="button" onClick={props.onCancel}>
        Cancel
      </button>
      <button type="button" onClick={props.onConfirm}>
        {props.confirmLabel}
      </button>
    </div>
  );
}
