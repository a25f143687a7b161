"""A build backend that packs echo_server.py into a wheel with the standard library alone."""
import base64
import hashlib
import os
import zipfile

NAME = "echo_mcp"
VERSION = "0.1.0"
DIST_INFO = "%s-%s.dist-info" % (NAME, VERSION)
FILES = {
    DIST_INFO + "/METADATA": "Metadata-Version: 2.1\nName: echo-mcp\nVersion: %s\n" % VERSION,
    DIST_INFO + "/WHEEL": "Wheel-Version: 1.0\nGenerator: backend\nRoot-Is-Purelib: true\n"
                          "Tag: py3-none-any\n",
    DIST_INFO + "/entry_points.txt": "[console_scripts]\necho-mcp = echo_server:main\n",
}


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    # Leaves a mark in the package folder, so a test sees whether the backend ran.
    with open(os.path.join(os.path.dirname(__file__), "backend-ran"), "w") as mark:
        mark.write("built\n")
    filename = "%s-%s-py3-none-any.whl" % (NAME, VERSION)
    with open(os.path.join(os.path.dirname(__file__), "echo_server.py"), "rb") as source:
        contents = {"echo_server.py": source.read()}
    contents.update({name: text.encode() for name, text in FILES.items()})
    records = [_record_line(name, data) for name, data in contents.items()]
    records.append(DIST_INFO + "/RECORD,,")
    contents[DIST_INFO + "/RECORD"] = ("\n".join(records) + "\n").encode()
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w") as wheel:
        for name, data in contents.items():
            wheel.writestr(name, data)
    return filename
