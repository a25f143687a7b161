// Draws an extension's content blocks. Every text an extension sends is shown as text: nothing
// becomes markup, a link or a script.
import type { ReactNode } from 'react';
import { ModelPicker } from '../../models/lists/ModelPicker';
import type { FieldValue, FormValues } from './form-values';
import type { ContentBlock, FormField, ModelValue, Tone } from '../../surface-slots/read-blocks';
import './blocks.css';

interface FormProps {
  values: FormValues;
  onChange(id: string, value: FieldValue): void;
}

const toneClass = (tone: Tone | undefined) => (tone ? ` block--${tone}` : '');

function Titled({ title, children, tone, kind }: { title?: string; children: ReactNode; tone?: Tone; kind: string }) {
  return (
    <section className={`block block-${kind}${toneClass(tone)}`}>
      {title && <h3 className="block__title">{title}</h3>}
      {children}
    </section>
  );
}

const cellText = (value: unknown) =>
  value === null || value === undefined ? '' : typeof value === 'object' ? JSON.stringify(value) : String(value);

function Field({ field, values, onChange }: { field: FormField } & FormProps) {
  const value = values[field.id];
  const control = (() => {
    switch (field.type) {
      case 'textarea':
        return <textarea name={field.id} placeholder={field.placeholder} value={String(value ?? '')} required={field.required} onChange={(event) => onChange(field.id, event.target.value)} />;
      case 'number':
        return (
          <input
            type="number"
            name={field.id}
            min={field.min}
            max={field.max}
            step={field.step}
            value={typeof value === 'number' ? value : ''}
            required={field.required}
            onChange={(event) => onChange(field.id, event.target.value === '' ? null : Number(event.target.value))}
          />
        );
      case 'checkbox':
        return <input type="checkbox" name={field.id} checked={value === true} onChange={(event) => onChange(field.id, event.target.checked)} />;
      case 'select':
        return (
          <select name={field.id} value={String(value ?? '')} required={field.required} onChange={(event) => onChange(field.id, event.target.value)}>
            <option value="">{field.placeholder ?? ''}</option>
            {field.options.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        );
      case 'model':
        return <ModelPicker value={(value as ModelValue | null) ?? null} onChange={(choice) => onChange(field.id, choice)} />;
      default:
        return <input type="text" name={field.id} placeholder={field.placeholder} value={String(value ?? '')} required={field.required} onChange={(event) => onChange(field.id, event.target.value)} />;
    }
  })();
  const Wrapper = field.type === 'model' ? 'div' : 'label';
  return (
    <Wrapper className={`block-form__field block-form__field--${field.type}`} data-field-id={field.id}>
      <span className="block-form__label">{field.label}</span>
      {control}
      {field.description && <span className="block-form__description">{field.description}</span>}
    </Wrapper>
  );
}

function Block({ block, form }: { block: ContentBlock; form: FormProps }) {
  switch (block.type) {
    case 'text':
      return <Titled kind="text" title={block.title} tone={block.tone}><p>{block.text}</p></Titled>;
    case 'callout':
      return <Titled kind="callout" title={block.title} tone={block.tone}>{block.body && <p>{block.body}</p>}</Titled>;
    case 'markdown':
      return <Titled kind="markdown" title={block.title} tone={block.tone}><div className="block-markdown__text">{block.text}</div></Titled>;
    case 'code':
      return (
        <Titled kind="code" title={block.title}>
          <pre className={block.wrap ? 'block-code--wrap' : undefined} data-language={block.language}><code>{block.code}</code></pre>
        </Titled>
      );
    case 'progress':
      return (
        <Titled kind="progress" title={block.title} tone={block.tone}>
          <progress value={block.value} max={block.max} aria-label={block.label ?? block.title ?? 'Progress'} />
          {block.label && <span>{block.label}</span>}
          {block.description && <p>{block.description}</p>}
        </Titled>
      );
    case 'stats':
      return (
        <Titled kind="stats">
          {block.items.map((item, index) => (
            <div key={index} className={`block-stats__item${toneClass(item.tone)}`}>
              <span className="block-stats__value">{item.value}</span>
              <span className="block-stats__label">{item.label}</span>
              {item.description && <span className="block-stats__description">{item.description}</span>}
            </div>
          ))}
        </Titled>
      );
    case 'barChart':
      return (
        <Titled kind="bar-chart">
          {block.items.map((item, index) => (
            <div key={index} className={`block-bar${toneClass(item.tone)}`}>
              <span className="block-bar__label">{item.label}</span>
              <span className="block-bar__track"><span className="block-bar__fill" style={{ width: `${Math.min(100, (item.value / item.max) * 100)}%` }} /></span>
              <span className="block-bar__value">{item.value}</span>
              {item.description && <span className="block-bar__description">{item.description}</span>}
            </div>
          ))}
        </Titled>
      );
    case 'kv':
      return (
        <Titled kind="kv">
          <dl>
            {block.items.map((item, index) => (
              <div key={index} className={`block-kv__row${toneClass(item.tone)}`}>
                <dt>{item.label}</dt>
                <dd>{item.value}</dd>
              </div>
            ))}
          </dl>
        </Titled>
      );
    case 'list':
    case 'timeline': {
      const items = block.items.map((item, index) => (
        <li key={index} className={toneClass(item.tone).trim() || undefined}>
          {block.type === 'timeline' && (item.time || item.label) && <span className="block-timeline__when">{[item.time, item.label].filter(Boolean).join(' · ')}</span>}
          <span className="block-list__title">{item.title}</span>
          {item.description && <span className="block-list__description">{item.description}</span>}
        </li>
      ));
      return <Titled kind={block.type}>{block.type === 'list' && block.ordered ? <ol>{items}</ol> : <ul>{items}</ul>}</Titled>;
    }
    case 'table':
      return (
        <Titled kind="table">
          <table>
            <thead>
              <tr>{block.columns.map((column) => <th key={column.key}>{column.label}</th>)}</tr>
            </thead>
            <tbody>
              {block.rows.map((row, index) => (
                <tr key={index}>{block.columns.map((column) => <td key={column.key}>{cellText(row[column.key])}</td>)}</tr>
              ))}
            </tbody>
          </table>
        </Titled>
      );
    case 'form':
      return (
        <Titled kind="form">
          {block.fields.map((field) => <Field key={field.id} field={field} {...form} />)}
        </Titled>
      );
    case 'divider':
      return <hr className="block block-divider" />;
  }
}

export function ContentBlocks({ blocks, values, onChange }: { blocks: readonly ContentBlock[] } & FormProps) {
  return (
    <div className="surface__blocks">
      {blocks.map((block, index) => <Block key={index} block={block} form={{ values, onChange }} />)}
    </div>
  );
}
