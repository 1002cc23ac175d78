"""Validates the monitor's city data model answers against the Smart Data
Models schemas, offline.

    validate_city_models.py SCHEMA_DIR KIND FORM FILE

KIND: ParkingSpot (FILE holds an array of them) or OffStreetParking (one).
FORM: keyValues, or normalized (NGSI-LD: each attribute a Property,
GeoProperty or Relationship, checked as such, then validated as the
key-values entity it stands for). Prints one line per entity; exits 1 on
the first that does not validate.
"""
import json
import sys

import jsonschema

schema_dir, kind, form, path = sys.argv[1:5]
common = json.load(open(f"{schema_dir}/common-schema.json"))
schema = json.load(open(f"{schema_dir}/{kind}/schema.json"))
resolver = jsonschema.RefResolver.from_schema(schema, store={common["$id"]: common})

answer = json.load(open(path))
entities = answer if kind == "ParkingSpot" else [answer]
if kind == "ParkingSpot" and not isinstance(answer, list):
    sys.exit("a ParkingSpot answer must be an array")


def key_values(entity):
    """The key-values entity a normalized one stands for."""
    if "@context" not in entity:
        raise ValueError("a normalized entity carries its @context")
    plain = {"id": entity["id"], "type": entity["type"]}
    for name, attribute in entity.items():
        if name in ("id", "type", "@context"):
            continue
        kind_of = attribute.get("type")
        if kind_of == "Relationship":
            plain[name] = attribute["object"]
        elif kind_of in ("Property", "GeoProperty"):
            if (name == "location") != (kind_of == "GeoProperty"):
                raise ValueError(f"{name} is a {kind_of}")
            plain[name] = attribute["value"]
        else:
            raise ValueError(f"{name} is neither a Property nor a Relationship")
    return plain


for entity in entities:
    try:
        plain = key_values(entity) if form == "normalized" else entity
        if entity["type"] != kind:
            raise ValueError(f"type {entity['type']}")
        jsonschema.validate(plain, schema, resolver=resolver)
    except (ValueError, KeyError, jsonschema.ValidationError) as e:
        print(f"INVALID {entity.get('id')}: {e}")
        sys.exit(1)
    print(f"valid {entity['id']} {plain.get('status')}")
