"""Reads an archive the page wrote with readers no one here wrote, and prints
what they saw as JSON.

  export_read.py zip  FILE   zipfile's view: entries, header fields, CRC check
  export_read.py xlsx FILE   the above plus openpyxl's view of every sheet
  export_read.py csv  FILE   the csv module's records (after the byte order mark)
"""
import base64
import csv
import datetime
import io
import json
import sys
import zipfile
import zlib


def zip_view(path):
    with open(path, 'rb') as f:
        raw = f.read()
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        entries = []
        for info in z.infolist():
            data = z.read(info)
            entries.append({
                'name': info.filename,
                'flag_bits': info.flag_bits,
                'compress_type': info.compress_type,
                'date_time': list(info.date_time),
                'crc': info.CRC,
                'crc_of_data': zlib.crc32(data),
                'size': info.file_size,
                'compress_size': info.compress_size,
                'header_offset': info.header_offset,
                'extra': len(info.extra),
                'data_b64': base64.b64encode(data).decode('ascii'),
            })
    return {'bad': bad, 'length': len(raw), 'entries': entries}


def cell_value(v):
    if isinstance(v, datetime.datetime):
        return v.date().isoformat()
    if isinstance(v, datetime.date):
        return v.isoformat()
    return v


def xlsx_view(path):
    import openpyxl  # Debian: python3-openpyxl
    out = zip_view(path)
    for e in out['entries']:
        e.pop('data_b64')
    wb = openpyxl.load_workbook(path)
    sheets = []
    for ws in wb.worksheets:
        cells = {}
        rows = []
        for row in ws.iter_rows():
            vals = []
            for c in row:
                vals.append(cell_value(c.value))
                if c.value is not None:
                    cells[c.coordinate] = {
                        'value': cell_value(c.value),
                        'type': c.data_type,
                        'format': c.number_format,
                        'bold': bool(c.font and c.font.b),
                        'fill': c.fill.fgColor.rgb if c.fill and c.fill.fill_type == 'solid' else None,
                        'is_date': c.is_date,
                    }
            rows.append(vals)
        widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
        sheets.append({
            'title': ws.title,
            'freeze': ws.freeze_panes,
            'widths': widths,
            'max_row': ws.max_row,
            'rows': rows,
            'cells': cells,
        })
    out['sheets'] = sheets
    return out


def csv_view(path):
    with open(path, 'rb') as f:
        raw = f.read()
    text = raw.decode('utf-8')
    bom = text.startswith('\ufeff')
    records = list(csv.reader(io.StringIO(text[1:] if bom else text, newline='')))
    return {'bom': bom, 'records': records}


if __name__ == '__main__':
    mode, path = sys.argv[1], sys.argv[2]
    view = {'zip': zip_view, 'xlsx': xlsx_view, 'csv': csv_view}[mode](path)
    json.dump(view, sys.stdout, ensure_ascii=False)
