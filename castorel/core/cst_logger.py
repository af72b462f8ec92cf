import logging.config
import os

import norlet.tesmire as tsm

DEBUG_LOG = True

logging.basicConfig(level=logging.WARNING, format="%(asctime)s %(name)s %(levelname)s: %(message)s")


def log_c(msg: str):
    tsm.log_encoder(msg, tsm.log_level_type.critical)


def log_e(msg: str):
    tsm.log_encoder(msg, tsm.log_level_type.error)


def log_w(msg: str):
    tsm.log_encoder(msg, tsm.log_level_type.warning)


def log_i(msg: str):
    tsm.log_encoder(msg, tsm.log_level_type.info)


def log_d(msg: str):
    tsm.log_encoder(msg, tsm.log_level_type.debug)


def log_t(msg: str):
    tsm.log_encoder(msg, tsm.log_level_type.trace)
